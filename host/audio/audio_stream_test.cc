// The audio stream on its own: memory and descriptors counted and given
// back, the clock's requests and buffers, -1 at the stop and only then.
#include "host/audio/audio_stream.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

#include "host/testing/audio_test_support.h"
#include "host/base/memory_budget.h"

namespace vesk_host {
namespace {

// 100 ms buffers: long enough for the test's "module" to fill each in time
// on a loaded machine (the checks hold either way).
const AudioConfig kConfig{44100, 4410};

std::shared_ptr<AudioStream> MakeStream(MemoryBudget* budget,
                                        AudioSink* sink) {
  std::string error;
  std::shared_ptr<AudioStream> stream =
      AudioStream::Create(1, kConfig, budget, sink, &error);
  CAPTURE(error);
  REQUIRE(static_cast<bool>(stream));
  stream->set_id(7);
  return stream;
}

TEST_CASE("an audio stream counts its memory and descriptor") {
  MemoryBudget budget;
  {
    std::shared_ptr<AudioStream> stream = MakeStream(&budget, nullptr);
    CHECK(budget.used_bytes() == kAllocationGranularity);
    CHECK(budget.used_descriptors() == 1);
    CHECK(stream->shm_size() == 4410 * 4);
    CHECK(stream->awaiting_delivery());
    std::string error;
    AudioConfig largest{48000, kMaxAudioFrameCount};
    std::shared_ptr<AudioStream> second =
        AudioStream::Create(1, largest, &budget, nullptr, &error);
    REQUIRE(static_cast<bool>(second));
    CHECK(budget.used_bytes() == 3 * kAllocationGranularity);
  }
  CHECK(budget.used_bytes() == 0);
  CHECK(budget.used_descriptors() == 0);

  SUBCASE("refused past the memory limit") {
    MemoryBudget small(kAllocationGranularity - 1);
    std::string error;
    CHECK_FALSE(static_cast<bool>(
        AudioStream::Create(1, kConfig, &small, nullptr, &error)));
    CHECK(error.find("memory limit") != std::string::npos);
    CHECK(small.used_bytes() == 0);
  }
  SUBCASE("refused past the descriptor limit") {
    MemoryBudget one(kMaxModuleMemoryBytes, 1);
    CHECK(one.TakeDescriptor());
    std::string error;
    CHECK_FALSE(static_cast<bool>(
        AudioStream::Create(1, kConfig, &one, nullptr, &error)));
    CHECK(one.used_bytes() == 0);
    CHECK(one.used_descriptors() == 1);
  }
}

TEST_CASE("the clock requests buffers in turn and hands each to the sink") {
  MemoryBudget budget;
  RecordingSink sink;
  std::shared_ptr<AudioStream> stream = MakeStream(&budget, &sink);
  ModuleStreamEnd module(stream->shm_desc(), stream->shm_size(),
                         stream->module_socket_desc());
  stream->Delivered(true);
  CHECK_FALSE(stream->awaiting_delivery());
  stream->Start();
  CHECK(stream->playing());
  // The module fills buffer k with k + 100 as soon as request k comes.
  for (int32_t k = 0; k < 4; ++k) {
    int32_t request = -2;
    REQUIRE(module.ReadRequest(&request));
    CHECK(request == k);
    module.Fill(static_cast<int16_t>(k + 100));
  }
  CHECK(sink.WaitForFirstSample(102));
  stream->Stop();
  CHECK_FALSE(stream->playing());
  std::vector<int16_t> firsts = sink.firsts();
  REQUIRE(!firsts.empty());
  // Taken in order, never ahead of the module's fill.
  for (size_t i = 1; i < firsts.size(); ++i) CHECK(firsts[i - 1] <= firsts[i]);
  for (int32_t id : sink.streams()) CHECK(id == 7);
  for (uint32_t count : sink.frame_counts()) CHECK(count == 4410);
  CHECK(stream->buffers_taken() == firsts.size());
  CHECK(stream->requests_sent() >= 4);
}

TEST_CASE("stopping writes -1 after the last request, only after a start") {
  MemoryBudget budget;
  std::shared_ptr<AudioStream> stream = MakeStream(&budget, nullptr);
  ModuleStreamEnd module(stream->shm_desc(), stream->shm_size(),
                         stream->module_socket_desc());
  stream->Delivered(true);

  // A stop without a start must leave nothing that would end the module's
  // next audio thread at once.
  stream->Stop();
  int count = 0;
  module.DrainToLast(&count);
  CHECK(count == 0);

  stream->Start();
  int32_t request = -2;
  REQUIRE(module.ReadRequest(&request));
  CHECK(request == 0);
  stream->Stop();
  // Already there when Stop returns.
  CHECK(module.DrainToLast(&count) == -1);
  CHECK(count >= 1);

  SUBCASE("and again after a restart") {
    stream->Start();
    REQUIRE(module.ReadRequest(&request));
    CHECK(request >= 0);
    stream->Stop();
    CHECK(module.DrainToLast(&count) == -1);
  }
}

TEST_CASE("a stream the module did not accept gets no requests") {
  MemoryBudget budget;
  std::shared_ptr<AudioStream> stream = MakeStream(&budget, nullptr);
  ModuleStreamEnd module(stream->shm_desc(), stream->shm_size(),
                         stream->module_socket_desc());
  stream->Delivered(false);
  stream->Start();
  stream->Stop();
  int count = 0;
  module.DrainToLast(&count);
  CHECK(count == 0);
  CHECK(stream->requests_sent() == 0);
}

TEST_CASE("a playing stream that is destroyed ends the module's thread") {
  int before = OpenDescriptorCount();
  {
    MemoryBudget budget;
    std::shared_ptr<AudioStream> stream = MakeStream(&budget, nullptr);
    ModuleStreamEnd module(stream->shm_desc(), stream->shm_size(),
                           stream->module_socket_desc());
    stream->Delivered(true);
    stream->Start();
    int32_t request = -2;
    REQUIRE(module.ReadRequest(&request));
    stream.reset();
    int count = 0;
    CHECK(module.DrainToLast(&count) == -1);
    // Then the end of the stream.
    char byte;
    CHECK(recv(module.socket_desc(), &byte, 1, MSG_DONTWAIT) == 0);
  }
  CHECK(OpenDescriptorCount() == before);
}

}  // namespace
}  // namespace vesk_host

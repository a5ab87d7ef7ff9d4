// The audio browser methods: every id and number checked (against a fake
// module calling them as a module would), and the stream set-up with a fake
// module peer that serves PPP_Audio_StreamCreated: the stream comes after
// the call that made it, the clock asks for buffers, StopPlayback has
// written -1 when it answers, and everything ends with the resource or the
// module.
#include "host/services/audio_services.h"

#include <doctest/doctest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/base/limits.h"
#include "host/testing/audio_test_support.h"
#include "host/testing/fake_module_test_support.h"
#include "platform/scoped_descriptor.h"
#include "srpc/browser_methods.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace vesk_host {
namespace {

using vesk::PpbRpcClient;
using vesk::SRPC_APP_ERROR;
using vesk::SRPC_OK;

// Drives the audio handlers over SRPC calls and checks both what the module is answered and what
// the host records: faults, references, memory and descriptors. The first tests use FakeModule,
// whose channel calls the browser methods directly. The stream tests use AudioModulePeer, which
// runs a server loop on its own thread; a test hands it an action through Run, the action makes
// browser calls inside DidChangeFocus, and the streams arrive once that call has been answered.
// Descriptor counts are compared after the peer has been destroyed, so its scope has to close
// first.
int32_t CreateConfig(vesk::SrpcChannel* channel, int32_t instance,
                     int32_t rate, int32_t frames) {
  int32_t config = -1;
  REQUIRE(PpbRpcClient::PPB_AudioConfig_CreateStereo16Bit(
              channel, instance, rate, frames, &config) == SRPC_OK);
  return config;
}

// Folds a failed call into 0, so a test can expect a refusal; CreateConfig instead ends the test
// when the call itself fails.
int32_t CreateAudio(vesk::SrpcChannel* channel, int32_t instance,
                    int32_t config) {
  int32_t audio = 0;
  if (PpbRpcClient::PPB_Audio_Create(channel, instance, config, &audio) !=
      SRPC_OK) {
    return 0;
  }
  return audio;
}

TEST_CASE("audio configs: created for supported formats only") {
  FakeModule module;
  vesk::SrpcChannel* channel = module.channel();
  struct Case {
    int32_t rate;
    int32_t frames;
    bool made;
  };
  // Both ends of the frame range are covered from each side: 64 and 32768 are made, 63 and 32769
  // are not. 22050 fails on its rate alone, as its 1024 frames lie within the range.
  const Case cases[] = {{44100, 2048, true}, {48000, 64, true},
                        {48000, 32768, true}, {44100, 63, false},
                        {44100, 32769, false}, {22050, 1024, false},
                        {-1, -1, false}};
  for (const Case& c : cases) {
    CAPTURE(c.rate);
    CAPTURE(c.frames);
    int32_t config = CreateConfig(channel, module.instance(), c.rate, c.frames);
    CHECK((config != 0) == c.made);
    if (config == 0) continue;
    int32_t value = 0, flag = 0;
    CHECK(PpbRpcClient::PPB_AudioConfig_IsAudioConfig(channel, config,
                                                      &flag) == SRPC_OK);
    CHECK(flag == 1);
    CHECK(PpbRpcClient::PPB_AudioConfig_GetSampleRate(channel, config,
                                                      &value) == SRPC_OK);
    CHECK(value == c.rate);
    CHECK(PpbRpcClient::PPB_AudioConfig_GetSampleFrameCount(
              channel, config, &value) == SRPC_OK);
    CHECK(value == c.frames);
  }
  // An unsupported format is an answer, not a fault.
  CHECK(module.host().state().fault_count() == 0);

  int32_t config = -1;
  CHECK(PpbRpcClient::PPB_AudioConfig_CreateStereo16Bit(
            channel, module.instance() + 1, 44100, 2048, &config) ==
        SRPC_APP_ERROR);
  CHECK(module.host().state().fault_count() == 1);
}

TEST_CASE("audio configs: recommended frame counts") {
  FakeModule module;
  struct Case {
    int32_t rate;
    int32_t requested;
    int32_t recommended;
  };
  // The count is clamped to 64 through 32768: 1 and -7 rise to 64, and 1 << 20, which is 1048576,
  // drops to 32768. The rate 8000 has no valid count, hence 0.
  const Case cases[] = {{44100, 2048, 2048}, {48000, 1, 64},
                        {44100, 1 << 20, 32768}, {44100, -7, 64},
                        {8000, 2048, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.rate);
    CAPTURE(c.requested);
    int32_t count = -1;
    CHECK(PpbRpcClient::PPB_AudioConfig_RecommendSampleFrameCount(
              module.channel(), c.rate, c.requested, &count) == SRPC_OK);
    CHECK(count == c.recommended);
  }
}

TEST_CASE("audio methods refuse ids that name no resource of their kind") {
  FakeModule module;
  vesk::SrpcChannel* channel = module.channel();
  const int32_t config = CreateConfig(channel, module.instance(), 44100, 1024);
  const int32_t graphics = module.CreateGraphics(4, 4);
  const int32_t audio = CreateAudio(channel, module.instance(), config);
  REQUIRE(config != 0);
  REQUIRE(audio != 0);
  // Zero, a negative id, live resources of two other kinds, and a number far beyond the ids in
  // use. The live ones show that the lookup goes by kind and not just by existence.
  const int32_t not_config[] = {0, -1, audio, graphics, 999999};
  for (int32_t id : not_config) {
    CAPTURE(id);
    // Neither 0 nor 1, so the check for 0 proves that the answer was written.
    int32_t value = 77;
    CHECK(PpbRpcClient::PPB_AudioConfig_IsAudioConfig(channel, id, &value) ==
          SRPC_OK);
    CHECK(value == 0);
    CHECK(PpbRpcClient::PPB_AudioConfig_GetSampleRate(channel, id, &value) ==
          SRPC_APP_ERROR);
    CHECK(PpbRpcClient::PPB_AudioConfig_GetSampleFrameCount(
              channel, id, &value) == SRPC_APP_ERROR);
    CHECK(PpbRpcClient::PPB_Audio_Create(channel, module.instance(), id,
                                         &value) == SRPC_APP_ERROR);
  }
  const int32_t not_audio[] = {0, -1, config, graphics, 999999};
  for (int32_t id : not_audio) {
    CAPTURE(id);
    int32_t value = 77;
    CHECK(PpbRpcClient::PPB_Audio_IsAudio(channel, id, &value) == SRPC_OK);
    CHECK(value == 0);
    CHECK(PpbRpcClient::PPB_Audio_GetCurrentConfig(channel, id, &value) ==
          SRPC_APP_ERROR);
    CHECK(PpbRpcClient::PPB_Audio_StartPlayback(channel, id, &value) ==
          SRPC_APP_ERROR);
    CHECK(PpbRpcClient::PPB_Audio_StopPlayback(channel, id, &value) ==
          SRPC_APP_ERROR);
  }
  int32_t value = 0;
  CHECK(PpbRpcClient::PPB_Audio_Create(channel, 0, config, &value) ==
        SRPC_APP_ERROR);
  CHECK(PpbRpcClient::PPB_Audio_IsAudio(channel, audio, &value) == SRPC_OK);
  CHECK(value == 1);
  // Five ids with three failing methods each give 15 faults per loop, and the Create with instance
  // 0 makes 31. The two Is methods add none, since a wrong id is an ordinary question to them.
  CHECK(module.host().state().fault_count() == 5 * 3 + 5 * 3 + 1);
}

TEST_CASE("audio resources are limited per module and freed with the "
          "last reference") {
  FakeModule module;
  vesk::SrpcChannel* channel = module.channel();
  BrowserHost& host = module.host();
  const int32_t config = CreateConfig(channel, module.instance(), 48000, 4096);
  std::vector<int32_t> audios;
  for (uint32_t i = 0; i < kMaxModuleAudioStreams; ++i) {
    int32_t audio = CreateAudio(channel, module.instance(), config);
    REQUIRE(audio != 0);
    audios.push_back(audio);
  }
  CHECK(host.state().resources().audio_count() == kMaxModuleAudioStreams);
  // A stream of 4096 frames needs 4096 * 4 = 16384 bytes and is expected to be charged one
  // granule.
  CHECK(host.state().memory().used_bytes() ==
        kMaxModuleAudioStreams * uint64_t{kAllocationGranularity});
  CHECK(CreateAudio(channel, module.instance(), config) == 0);
  CHECK(host.state().fault_count() == 1);

  int32_t flag = 0;
  // One of the streams is playing when it is released, so the release has to end a running stream
  // as well as idle ones.
  CHECK(PpbRpcClient::PPB_Audio_StartPlayback(channel, audios[0], &flag) ==
        SRPC_OK);
  CHECK(flag == 1);
  for (int32_t audio : audios) {
    CHECK(PpbRpcClient::PPB_Core_ReleaseResource(channel, audio) == SRPC_OK);
  }
  // Each stream held a single reference, so one release apiece empties the table and gives back
  // memory and descriptors.
  CHECK(host.state().resources().audio_count() == 0);
  CHECK(host.state().memory().used_bytes() == 0);
  CHECK(host.state().memory().used_descriptors() == 0);
  CHECK(CreateAudio(channel, module.instance(), config) != 0);
}

TEST_CASE("GetCurrentConfig answers a config with a reference for the "
          "module") {
  FakeModule module;
  vesk::SrpcChannel* channel = module.channel();
  ResourceTable& resources = module.host().state().resources();
  const int32_t config = CreateConfig(channel, module.instance(), 44100, 512);
  const int32_t audio = CreateAudio(channel, module.instance(), config);
  int32_t current = 0;
  REQUIRE(PpbRpcClient::PPB_Audio_GetCurrentConfig(channel, audio, &current) ==
          SRPC_OK);
  CHECK(current == config);
  // One reference from creating the config and one from the answer.
  CHECK(resources.ref_count(config) == 2);
  // Once the module has let go of the config, a new one of the same format.
  CHECK(PpbRpcClient::PPB_Core_ReleaseResource(channel, config) == SRPC_OK);
  // The second release frees the config, while the stream still remembers its id.
  CHECK(PpbRpcClient::PPB_Core_ReleaseResource(channel, config) == SRPC_OK);
  REQUIRE(PpbRpcClient::PPB_Audio_GetCurrentConfig(channel, audio, &current) ==
          SRPC_OK);
  // The remembered id no longer resolves, so the handler made a config from the stream's own
  // format; the 512 frames below confirm it.
  CHECK(current != config);
  int32_t value = 0;
  CHECK(PpbRpcClient::PPB_AudioConfig_GetSampleFrameCount(channel, current,
                                                          &value) == SRPC_OK);
  CHECK(value == 512);
  // The new config belongs to the module alone; the stream holds no reference to it.
  CHECK(resources.ref_count(current) == 1);
}

// --- The stream with a module peer ------------------------------------------

// A module stand-in that serves the host's calls on its own thread: the
// stream it is sent, and DidChangeFocus, from whose handler it runs the
// test's |action| (its browser calls then nest in the host's call, as a
// module's calls from a script method would).
class AudioModulePeer {
 public:
  // Order matters here: the handler table is complete before the thread starts to serve it, and
  // the thread runs before Connect, so the host's messages find a reader. |browser_text_| and
  // |instance_| are set last, which is early enough because DidChangeFocus reads them and Run
  // cannot be called before the constructor ends.
  explicit AudioModulePeer(AudioSink* sink) : host_(Options(sink)) {
    int pair[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    host_desc_.Reset(pair[0]);
    module_desc_.Reset(pair[1]);
    // Every method gets its signature and a refusal first; Serve then swaps just the handler of
    // the three the peer answers.
    for (uint32_t i = 0; i < vesk::kModuleMethodCount; ++i) {
      handlers_[i] = vesk::HandlerEntry{vesk::kModuleMethodSignatures[i],
                                        Refuse};
    }
    Serve(vesk::kModuleRpcAudioStreamCreated, StreamCreated);
    Serve(vesk::kModuleRpcInstanceDidChangeFocus, DidChangeFocus);
    Serve(vesk::kModuleRpcShutdownModule, Shutdown);
    handlers_[vesk::kModuleMethodCount] = vesk::HandlerEntry{nullptr, nullptr};
    loop_ = std::thread([this] {
      vesk::RunServerLoop(module_desc_.desc(), handlers_, this);
    });
    std::string error;
    REQUIRE(host_.Connect(host_desc_.desc(), &error));
    browser_text_ = host_.browser_service_text();
    instance_ = host_.state().CreateInstanceId();
  }
  ~AudioModulePeer() {
    // Shutdown has to come before the join: its handler breaks the server loop, and without that
    // the join would wait for ever. Destroying a thread that is still joinable would end the
    // process.
    host_.ShutdownModule();
    loop_.join();
  }

  BrowserHost& host() { return host_; }
  // Runs |action| in the module while the host waits for DidChangeFocus.
  void Run(std::function<void(vesk::SrpcChannel*, int32_t instance)> action) {
    // The action is stored before the call that makes the loop thread run it. The host waits in
    // DidChangeFocus meanwhile, so locals captured by reference can be read once Run returns.
    action_ = std::move(action);
    CHECK(host_.DidChangeFocus(instance_, true) == SRPC_OK);
  }

  // The last stream the module was sent.
  int stream_count = 0;
  int32_t stream_resource = 0;
  uint32_t stream_size = 0;
  // A later stream replaces the handles of the one before, so a test with two streams is left with
  // the second pair.
  vesk::ScopedDescriptor stream_shm;
  vesk::ScopedDescriptor stream_socket;
  // What the module saw of the streams when its calls were made.
  int streams_before_answer = -1;

 private:
  static BrowserHostOptions Options(AudioSink* sink) {
    BrowserHostOptions options;
    options.report_faults_on_stderr = false;
    options.audio_sink = sink;
    return options;
  }
  void Serve(vesk::ModuleRpcNumber number, vesk::SrpcMethod handler) {
    // Method numbers start at 1 and the table at 0, so method 1 lives in entry 0.
    handlers_[number - 1].handler = handler;
  }
  static AudioModulePeer* Self(vesk::RpcRecord* rpc) {
    return static_cast<AudioModulePeer*>(rpc->channel->server_instance_data);
  }
  static void Refuse(vesk::RpcRecord* rpc, vesk::ArgVector, vesk::ArgVector,
                     vesk::SrpcClosure* done) {
    rpc->result = SRPC_APP_ERROR;
    done->Run(done);
  }
  static void StreamCreated(vesk::RpcRecord* rpc, vesk::ArgVector in,
                            vesk::ArgVector, vesk::SrpcClosure* done) {
    AudioModulePeer* self = Self(rpc);
    ++self->stream_count;
    self->stream_resource = in[0]->value.i;
    self->stream_shm.Reset(in[1]->value.h);
    self->stream_size = static_cast<uint32_t>(in[2]->value.i);
    self->stream_socket.Reset(in[3]->value.h);
    rpc->result = SRPC_OK;
    done->Run(done);
  }
  static void DidChangeFocus(vesk::RpcRecord* rpc, vesk::ArgVector,
                             vesk::ArgVector, vesk::SrpcClosure* done) {
    AudioModulePeer* self = Self(rpc);
    // The channel's client side is set up from the browser's service text on the first action and
    // reused by later ones.
    if (rpc->channel->client == nullptr) {
      REQUIRE(vesk::SetClientServiceFromText(rpc->channel,
                                             self->browser_text_.c_str()));
    }
    self->action_(rpc->channel, self->instance_);
    // Sampled while the host is still waiting for this answer, so a stream sent too early would be
    // counted.
    self->streams_before_answer = self->stream_count;
    rpc->result = SRPC_OK;
    done->Run(done);
  }
  static void Shutdown(vesk::RpcRecord* rpc, vesk::ArgVector, vesk::ArgVector,
                       vesk::SrpcClosure* done) {
    // SRPC_BREAK makes RunServerLoop return, which lets the destructor join.
    rpc->result = vesk::SRPC_BREAK;
    done->Run(done);
  }

  BrowserHost host_;
  vesk::ScopedDescriptor host_desc_;
  vesk::ScopedDescriptor module_desc_;
  vesk::HandlerEntry handlers_[vesk::kModuleMethodCount + 1];
  std::string browser_text_;
  int32_t instance_ = 0;
  std::function<void(vesk::SrpcChannel*, int32_t)> action_;
  std::thread loop_;
};

TEST_CASE("a stream reaches the module after the call that made it, plays "
          "and stops") {
  const int descriptors_before = OpenDescriptorCount();
  {
    // Declared before the peer so that it is destroyed after the host that uses it.
    RecordingSink sink;
    AudioModulePeer peer(&sink);
    int32_t audio = 0;
    // Create and start in one call: the stream arrives after its answer.
    peer.Run([&](vesk::SrpcChannel* channel, int32_t instance) {
      // At 44100 Hz, 4410 frames last 100 ms and take 4410 * 4 = 17640 bytes, four for a frame of
      // two 16-bit samples.
      int32_t config = CreateConfig(channel, instance, 44100, 4410);
      audio = CreateAudio(channel, instance, config);
      int32_t flag = 0;
      CHECK(PpbRpcClient::PPB_Audio_StartPlayback(channel, audio, &flag) ==
            SRPC_OK);
      CHECK(flag == 1);
    });
    REQUIRE(audio != 0);
    CHECK(peer.streams_before_answer == 0);
    REQUIRE(peer.stream_count == 1);
    CHECK(peer.stream_resource == audio);
    CHECK(peer.stream_size == 4410 * 4);
    CHECK(peer.host().state().audio().pending() == 0);

    ModuleStreamEnd module(peer.stream_shm.desc(), peer.stream_size,
                           peer.stream_socket.desc());
    // Requests count up from 0, and each buffer is filled with its own value: 1000, 1001, 1002. A
    // sample of 1001 at the sink therefore stems from the answer to request 1.
    for (int32_t k = 0; k < 3; ++k) {
      int32_t request = -2;
      REQUIRE(module.ReadRequest(&request));
      CHECK(request == k);
      module.Fill(static_cast<int16_t>(1000 + k));
    }
    CHECK(sink.WaitForFirstSample(1001));
    for (int32_t id : sink.streams()) CHECK(id == audio);

    int32_t last_before_answer = 0;
    peer.Run([&](vesk::SrpcChannel* channel, int32_t) {
      int32_t flag = 0;
      CHECK(PpbRpcClient::PPB_Audio_StopPlayback(channel, audio, &flag) ==
            SRPC_OK);
      CHECK(flag == 1);
      // The module joins its audio thread right here: the -1 must be there.
      int count = 0;
      last_before_answer = module.DrainToLast(&count);
    });
    CHECK(last_before_answer == -1);

    // Started again, then the module lets go of the resource while it
    // plays: the stream ends and the module's thread is told so.
    peer.Run([&](vesk::SrpcChannel* channel, int32_t) {
      int32_t flag = 0;
      CHECK(PpbRpcClient::PPB_Audio_StartPlayback(channel, audio, &flag) ==
            SRPC_OK);
    });
    // Waiting for a request proves that the stream is running again before it is released.
    int32_t request = -2;
    REQUIRE(module.ReadRequest(&request));
    CHECK(request >= 0);
    peer.Run([&](vesk::SrpcChannel* channel, int32_t) {
      CHECK(PpbRpcClient::PPB_Core_ReleaseResource(channel, audio) ==
            SRPC_OK);
    });
    int count = 0;
    CHECK(module.DrainToLast(&count) == -1);
    char byte;
    // A result of 0 means that the host closed its end. Were the socket still open and empty,
    // MSG_DONTWAIT would make this -1.
    CHECK(recv(module.socket_desc(), &byte, 1, MSG_DONTWAIT) == 0);
    CHECK(peer.host().state().memory().used_bytes() == 0);
    CHECK(peer.host().state().fault_count() == 0);
  }
  CHECK(OpenDescriptorCount() == descriptors_before);
}

TEST_CASE("a module that ends while playing leaves no stream behind") {
  const int descriptors_before = OpenDescriptorCount();
  {
    // No sink is given here; streams are still made, sent and started.
    AudioModulePeer peer(nullptr);
    peer.Run([&](vesk::SrpcChannel* channel, int32_t instance) {
      int32_t config = CreateConfig(channel, instance, 48000, 480);
      for (int i = 0; i < 2; ++i) {
        int32_t audio = CreateAudio(channel, instance, config);
        int32_t flag = 0;
        CHECK(PpbRpcClient::PPB_Audio_StartPlayback(channel, audio, &flag) ==
              SRPC_OK);
      }
    });
    CHECK(peer.stream_count == 2);
    CHECK(peer.host().state().resources().audio_count() == 2);
    // The peer ends (shut down) with both streams playing; the host's side
    // of them ends with the BrowserHost.
  }
  // Back to the first count once peer and host are gone, though neither stream was stopped or
  // released.
  CHECK(OpenDescriptorCount() == descriptors_before);
}

}  // namespace
}  // namespace vesk_host

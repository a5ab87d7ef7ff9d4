// Helpers for the audio tests: a sink that records what the clock hands
// it, the module's end of a stream (its mapping and sync socket), and a
// count of this process's open descriptors.
#ifndef HOST_TESTING_AUDIO_TEST_SUPPORT_H_
#define HOST_TESTING_AUDIO_TEST_SUPPORT_H_

#include <dirent.h>
#include <doctest/doctest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/base/limits.h"
#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"
#include "ppapi/wire/little_endian.h"

namespace vesk_host {

// Entries of /proc/self/fd (the directory's own descriptor included, the
// same in every count).
inline int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  REQUIRE(dir != nullptr);
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// Records the first sample of each buffer it receives.
class RecordingSink : public AudioSink {
 public:
  void ReceiveAudio(int32_t stream, const AudioConfig& config,
                    const int16_t* samples, uint32_t frame_count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(stream);
    firsts_.push_back(samples[0]);
    rates_.push_back(config.sample_rate);
    frame_counts_.push_back(frame_count);
    changed_.notify_all();
  }
  // Waits (up to 60 s, for a loaded machine) until a buffer whose first
  // sample is |value| has come; false if none did.
  bool WaitForFirstSample(int16_t value) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (int16_t first : firsts_) {
        if (first == value) return true;
      }
      return false;
    });
  }
  std::vector<int16_t> firsts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firsts_;
  }
  std::vector<int32_t> streams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_;
  }
  std::vector<uint32_t> frame_counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_counts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> streams_;
  std::vector<int16_t> firsts_;
  std::vector<int32_t> rates_;
  std::vector<uint32_t> frame_counts_;
};

// The module's end of a stream: its own copies of the memory and the sync
// socket.
class ModuleStreamEnd {
 public:
  ModuleStreamEnd(int shm_desc, uint32_t shm_size, int socket_desc)
      : shm_(dup(shm_desc)), socket_(dup(socket_desc)), shm_size_(shm_size) {
    REQUIRE(shm_.valid());
    REQUIRE(socket_.valid());
    // The module maps whole allocation units.
    uint32_t length = (shm_size + kAllocationGranularity - 1) /
                      kAllocationGranularity * kAllocationGranularity;
    mapping_ = vesk::SharedMapping::Map(shm_.desc(), length);
    REQUIRE(mapping_.valid());
  }

  int socket_desc() const { return socket_.desc(); }
  // Fills every sample of the buffer with |value|.
  void Fill(int16_t value) {
    int16_t* samples = static_cast<int16_t*>(mapping_.address());
    for (uint32_t i = 0; i < shm_size_ / 2; ++i) samples[i] = value;
  }
  // The next request, waiting up to 60 s; false on a timeout, the end of
  // the stream or a short read.
  bool ReadRequest(int32_t* value) {
    struct pollfd ready = {socket_.desc(), POLLIN, 0};
    if (poll(&ready, 1, 60000) != 1) return false;
    return ReadNow(value);
  }
  // A request that is there already; false when none is.
  bool ReadNow(int32_t* value) {
    char bytes[4];
    if (recv(socket_.desc(), bytes, 4, MSG_DONTWAIT) != 4) return false;
    *value = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes));
    return true;
  }
  // Reads every request there is now; the last one, or 0 when none.
  int32_t DrainToLast(int* count) {
    int32_t value = 0, last = 0;
    *count = 0;
    while (ReadNow(&value)) {
      last = value;
      ++*count;
    }
    return last;
  }

 private:
  vesk::ScopedDescriptor shm_;
  vesk::ScopedDescriptor socket_;
  uint32_t shm_size_;
  vesk::SharedMapping mapping_;
};

}  // namespace vesk_host

#endif  // HOST_TESTING_AUDIO_TEST_SUPPORT_H_

// One audio resource of a module and its stream: the shared sample buffer
// (a sealed memfd, mapped in the host too), the sync socket and the audio
// clock. While playing, the clock thread asks the module for a buffer once
// per buffer period by writing a 4-byte little-endian request on the sync
// socket, and at the next tick, when the module's callback has had a whole
// period to fill it, copies the buffer to the sink. Stopping ends the clock
// and writes -1, which ends the module's audio thread. A module that does
// not fill in time only makes the sink get what the buffer holds: the clock
// never waits for it.
//
// Threads: everything but the clock runs on the host's main thread.
#ifndef HOST_AUDIO_AUDIO_STREAM_H_
#define HOST_AUDIO_AUDIO_STREAM_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_config.h"
#include "host/audio/audio_sink.h"
#include "host/base/memory_budget.h"
#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"

namespace vesk_host {

class AudioStream {
 public:
  // A stream for |config| (checked by the caller) of |instance|. Its memory
  // (the buffer rounded up to kAllocationGranularity) and one descriptor are
  // counted against |budget|, which must outlive the stream. |sink| (may be
  // null; must outlive the stream) gets the buffers. nullptr with |error|
  // set on failure.
  static std::shared_ptr<AudioStream> Create(int32_t instance,
                                             const AudioConfig& config,
                                             MemoryBudget* budget,
                                             AudioSink* sink,
                                             std::string* error);
  // Stops the clock (writing -1 when the module has the stream), then
  // unmaps and closes everything.
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  int32_t instance() const { return instance_; }
  const AudioConfig& config() const { return config_; }
  // The resource id the module knows the stream by (set once it has one).
  int32_t id() const { return id_; }
  void set_id(int32_t id) { id_ = id; }
  // The config resource the module created the stream with, while the
  // module may still hold it; GetCurrentConfig answers it.
  int32_t config_id() const { return config_id_; }
  void set_config_id(int32_t id) { config_id_ = id; }

  // What PPP_Audio_StreamCreated sends: the memfd, the buffer's size in
  // bytes and the module's end of the sync socket. Valid until
  // Delivered().
  int shm_desc() const { return shm_desc_.desc(); }
  uint32_t shm_size() const { return config_.buffer_bytes(); }
  int module_socket_desc() const { return module_socket_.desc(); }
  bool awaiting_delivery() const { return module_socket_.valid(); }
  // The module has been sent the stream (|accepted|: it answered); the
  // host closes its copies of what it sent. The clock writes requests only
  // to a stream the module accepted.
  void Delivered(bool accepted);

  // Starts the clock (if it is not running). The first request goes out at
  // once (or as soon as the stream is delivered).
  void Start();
  // Ends the clock thread, then writes -1 on the sync socket of a delivered
  // stream, so that the module's audio thread ends; returns after both.
  void Stop();
  bool playing() const { return clock_.joinable(); }

  // Requests written and buffers handed to the sink so far (any thread).
  uint64_t requests_sent() const { return requests_sent_; }
  uint64_t buffers_taken() const { return buffers_taken_; }

 private:
  AudioStream() = default;
  void RunClock();
  // Copies the buffer and hands it to the sink (clock thread).
  void TakeBuffer();
  // Writes |value| without waiting; false when the socket takes nothing.
  bool WriteRequest(int32_t value);

  int32_t instance_ = 0;
  AudioConfig config_;
  int32_t id_ = 0;
  int32_t config_id_ = 0;
  MemoryBudget* budget_ = nullptr;
  uint64_t budget_bytes_ = 0;
  bool holds_module_descriptor_ = false;
  AudioSink* sink_ = nullptr;

  vesk::ScopedDescriptor shm_desc_;
  vesk::SharedMapping mapping_;
  vesk::ScopedDescriptor host_socket_;
  vesk::ScopedDescriptor module_socket_;
  std::atomic<bool> accepted_{false};
  // Set once the sync socket stopped taking requests: nothing more is
  // written (the module's end then sees the end of the stream).
  std::atomic<bool> socket_shut_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  bool kick_ = false;      // guarded by mutex_: the stream was accepted
  std::thread clock_;
  std::vector<int16_t> samples_;  // clock thread only
  std::atomic<uint64_t> requests_sent_{0};
  std::atomic<uint64_t> buffers_taken_{0};
};

}  // namespace vesk_host

#endif  // HOST_AUDIO_AUDIO_STREAM_H_

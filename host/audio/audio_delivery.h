// Hands new audio streams to the module: PPP_Audio_StreamCreated with the
// stream's memory, size and sync socket. A stream is made while the module
// waits for the answer to PPB_Audio_Create, and the module can only take
// the stream once that answer has given it the resource, so streams are
// queued and sent after the outermost call to the module has returned.
// Main thread only.
#ifndef HOST_AUDIO_AUDIO_DELIVERY_H_
#define HOST_AUDIO_AUDIO_DELIVERY_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "host/audio/audio_sink.h"
#include "host/audio/audio_stream.h"
#include "host/module/module_calls.h"

namespace vesk_host {

class AudioDelivery {
 public:
  // |sink| (not owned, may be null) is where the module's streams play.
  explicit AudioDelivery(AudioSink* sink) : sink_(sink) {}
  AudioDelivery(const AudioDelivery&) = delete;
  AudioDelivery& operator=(const AudioDelivery&) = delete;

  AudioSink* sink() const { return sink_; }
  // Queues |stream| for delivery; a stream that is gone by then is skipped.
  void Queue(std::weak_ptr<AudioStream> stream);
  size_t pending() const { return queue_.size(); }
  // Sends every stream queued so far (none while already sending). Returns
  // how many the module accepted.
  int DeliverPending(ModuleCalls* calls);

 private:
  AudioSink* sink_;
  std::deque<std::weak_ptr<AudioStream>> queue_;
  bool delivering_ = false;
};

}  // namespace vesk_host

#endif  // HOST_AUDIO_AUDIO_DELIVERY_H_

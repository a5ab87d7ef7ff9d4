// Where the host's audio goes: the buffers the audio clock takes from the
// module's streams (a WAV file in a headless run, the page's audio graph in
// a served page).
#ifndef HOST_AUDIO_AUDIO_SINK_H_
#define HOST_AUDIO_AUDIO_SINK_H_

#include <cstdint>

#include "host/audio/audio_config.h"

namespace vesk_host {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // One buffer of stream |stream| (the module's audio resource id):
  // |frame_count| stereo frames, left and right interleaved. Called on the
  // stream's clock thread, never with a host lock held; |samples| is valid
  // during the call only. Streams of one module may call at the same time.
  virtual void ReceiveAudio(int32_t stream, const AudioConfig& config,
                            const int16_t* samples, uint32_t frame_count) = 0;
};

}  // namespace vesk_host

#endif  // HOST_AUDIO_AUDIO_SINK_H_

// The audio formats the host plays: stereo 16-bit PCM at 44,100 or 48,000
// frames a second, in buffers of 64 to 32,768 sample frames. A module's
// request is checked here before any audio memory is made.
#ifndef HOST_AUDIO_AUDIO_CONFIG_H_
#define HOST_AUDIO_AUDIO_CONFIG_H_

#include <cstdint>

namespace vesk_host {

constexpr uint32_t kMinAudioFrameCount = 64;
constexpr uint32_t kMaxAudioFrameCount = 32768;
// Two channels of 16 bits: the bytes of one sample frame.
constexpr uint32_t kAudioFrameBytes = 4;

struct AudioConfig {
  int32_t sample_rate = 0;
  uint32_t frame_count = 0;

  // Bytes of one buffer of samples.
  uint32_t buffer_bytes() const { return frame_count * kAudioFrameBytes; }
  // Nanoseconds one buffer lasts.
  int64_t period_ns() const {
    return static_cast<int64_t>(frame_count) * 1000000000 / sample_rate;
  }
};

bool IsSupportedSampleRate(int32_t sample_rate);
// True for a supported rate and a frame count within the range above.
bool IsSupportedAudioConfig(int32_t sample_rate, int32_t frame_count);
// The frame count the host would pick for |requested|: clamped into the
// range. 0 for an unsupported rate.
uint32_t RecommendAudioFrameCount(int32_t sample_rate, int32_t requested);

}  // namespace vesk_host

#endif  // HOST_AUDIO_AUDIO_CONFIG_H_

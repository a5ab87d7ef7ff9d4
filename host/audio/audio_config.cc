// The supported audio formats and the recommended buffer size.
#include "host/audio/audio_config.h"

namespace vesk_host {

// Tests a module's sample rate and frame count, both still signed, against the fixed formats. An
// unsupported rate decides the answer before the frame count is looked at.
bool IsSupportedSampleRate(int32_t sample_rate) {
  return sample_rate == 44100 || sample_rate == 48000;
}

bool IsSupportedAudioConfig(int32_t sample_rate, int32_t frame_count) {
  return IsSupportedSampleRate(sample_rate) &&
         frame_count >= static_cast<int32_t>(kMinAudioFrameCount) &&
         frame_count <= static_cast<int32_t>(kMaxAudioFrameCount);
}

uint32_t RecommendAudioFrameCount(int32_t sample_rate, int32_t requested) {
  if (!IsSupportedSampleRate(sample_rate)) return 0;
  // The cast keeps the comparison signed; unsigned, -5 would become 4294967291 and be clamped to
  // the maximum.
  if (requested < static_cast<int32_t>(kMinAudioFrameCount)) {
    return kMinAudioFrameCount;
  }
  if (requested > static_cast<int32_t>(kMaxAudioFrameCount)) {
    return kMaxAudioFrameCount;
  }
  return static_cast<uint32_t>(requested);
}

}  // namespace vesk_host

// The audio formats the host accepts and the frame count it recommends.
#include "host/audio/audio_config.h"

#include <doctest/doctest.h>

namespace vesk_host {
namespace {

// Exercises the format checks with plain values and no audio memory or stream. The table sits on
// both edges of the range, 64 and 32768 accepted, 63 and 32769 refused, and adds zero and negative
// input.
TEST_CASE("audio configs: rates and frame counts") {
  struct Case {
    int32_t rate;
    int32_t frames;
    bool supported;
  };
  const Case cases[] = {
      {44100, 2048, true},  {48000, 64, true},     {48000, 32768, true},
      {44100, 63, false},   {44100, 32769, false}, {44100, 0, false},
      {44100, -1, false},   {22050, 2048, false},  {0, 2048, false},
      {-44100, 2048, false}, {96000, 2048, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.rate);
    CAPTURE(c.frames);
    CHECK(IsSupportedAudioConfig(c.rate, c.frames) == c.supported);
  }
}

TEST_CASE("audio configs: the recommended frame count is clamped") {
  CHECK(RecommendAudioFrameCount(44100, 2048) == 2048);
  CHECK(RecommendAudioFrameCount(48000, 1) == kMinAudioFrameCount);
  CHECK(RecommendAudioFrameCount(48000, -5) == kMinAudioFrameCount);
  CHECK(RecommendAudioFrameCount(44100, 1 << 30) == kMaxAudioFrameCount);
  CHECK(RecommendAudioFrameCount(22050, 2048) == 0);
  // 4410 frames of 4 bytes are 17640 bytes, and at 44100 frames a second they last a tenth of a
  // second, 100000000 ns, with no rounding.
  AudioConfig config{44100, 4410};
  CHECK(config.buffer_bytes() == 17640);
  CHECK(config.period_ns() == 100000000);
}

}  // namespace
}  // namespace vesk_host

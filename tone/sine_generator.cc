// The sine generator: one phase accumulator in cycles, wrapped every frame
// so that its precision does not decay over a long run.
#include "tone/sine_generator.h"

#include <cmath>

namespace tone_pp {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kFullScale = 32767.0;

}  // namespace

SineGenerator::SineGenerator(double sample_rate_hz)
    : sample_rate_hz_(sample_rate_hz > 0.0 ? sample_rate_hz : 1.0) {}

void SineGenerator::Fill(int16_t* frames, uint32_t frame_count,
                         double frequency_hz, double volume) {
  if (!(volume > 0.0)) volume = 0.0;  // also NaN
  if (volume > 1.0) volume = 1.0;
  if (!std::isfinite(frequency_hz)) frequency_hz = 0.0;
  const double amplitude = volume * kFullScale;
  double step = frequency_hz / sample_rate_hz_;
  step -= std::floor(step);
  for (uint32_t i = 0; i < frame_count; ++i) {
    const double value = amplitude * std::sin(kTwoPi * phase_cycles_);
    // |value| is within +-32767, so the rounded sample always fits.
    const auto sample = static_cast<int16_t>(std::lround(value));
    frames[2 * i] = sample;
    frames[2 * i + 1] = sample;
    phase_cycles_ += step;
    if (phase_cycles_ >= 1.0) phase_cycles_ -= 1.0;
  }
}

}  // namespace tone_pp

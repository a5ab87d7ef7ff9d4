// The ranges of the tone's two settings, their starting values, and the
// clamping of values from page script into those ranges.
#ifndef TONE_TONE_RANGES_H_
#define TONE_TONE_RANGES_H_

#include <cmath>

namespace tone_pp {

constexpr double kMinFrequencyHz = 20.0;
constexpr double kMaxFrequencyHz = 20000.0;
constexpr double kMinVolume = 0.0;
constexpr double kMaxVolume = 1.0;

constexpr double kStartFrequencyHz = 440.0;
constexpr double kStartVolume = 0.25;

// |value| brought into [low, high]. NaN has no place in a range: it gives
// false and leaves |*clamped| alone; infinities clamp to the nearer end.
inline bool ClampToRange(double value, double low, double high,
                         double* clamped) {
  if (std::isnan(value)) return false;
  *clamped = value < low ? low : (value > high ? high : value);
  return true;
}

}  // namespace tone_pp

#endif  // TONE_TONE_RANGES_H_

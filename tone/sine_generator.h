// A sine tone as interleaved stereo 16-bit samples. The phase carries over
// from one buffer to the next, so consecutive buffers join without a jump,
// also when the frequency changes between them.
#ifndef TONE_SINE_GENERATOR_H_
#define TONE_SINE_GENERATOR_H_

#include <cstdint>

namespace tone_pp {

class SineGenerator {
 public:
  explicit SineGenerator(double sample_rate_hz);

  // Writes |frame_count| frames to |frames| (left then right, the same
  // sample in both): sin(2 pi phase) x |volume| x 32767, rounded, with the
  // phase advancing by |frequency_hz| / sample rate per frame. |volume| is
  // taken as 0 to 1 (outside values are clamped, NaN is silence); a
  // frequency that is not a finite number counts as 0 (the phase holds).
  void Fill(int16_t* frames, uint32_t frame_count, double frequency_hz,
            double volume);

  // Where the next frame starts, in cycles: 0 <= phase < 1.
  double phase_cycles() const { return phase_cycles_; }
  double sample_rate_hz() const { return sample_rate_hz_; }

 private:
  const double sample_rate_hz_;
  double phase_cycles_ = 0.0;
};

}  // namespace tone_pp

#endif  // TONE_SINE_GENERATOR_H_

// What the audio thread plays: the frequency and volume that the main thread
// hands over, and the sine generator that only the audio thread touches.
//
// The main thread stores the two values in atomics; the audio callback reads
// each once at the start of a buffer, so a change takes effect at the next
// buffer and never halfway through one. The callback does nothing else: no
// allocation, no lock, no browser call.
#ifndef TONE_TONE_AUDIO_SOURCE_H_
#define TONE_TONE_AUDIO_SOURCE_H_

#include <atomic>
#include <cstdint>

#include "tone/sine_generator.h"

namespace tone_pp {

class ToneAudioSource {
 public:
  ToneAudioSource(double sample_rate_hz, double frequency_hz, double volume);
  ToneAudioSource(const ToneAudioSource&) = delete;
  ToneAudioSource& operator=(const ToneAudioSource&) = delete;

  // Main thread. The values are clamped to their ranges; NaN is ignored.
  void SetFrequency(double frequency_hz);
  void SetVolume(double volume);

  // The audio callback, in the shape the audio interface wants.
  // |user_data| is the ToneAudioSource. Fills the whole frames of
  // |byte_count| bytes (4 bytes a frame: left and right, 16 bits each) and
  // zeroes any bytes left over; a buffer that is not 16-bit aligned is
  // zeroed whole.
  static void FillBuffer(void* samples, uint32_t byte_count, void* user_data);

  // The generator's phase, for tests; read it only while no audio thread
  // runs.
  const SineGenerator& generator() const { return generator_; }

 private:
  static_assert(std::atomic<double>::is_always_lock_free,
                "the audio thread must never wait for the main thread");
  std::atomic<double> frequency_hz_;
  std::atomic<double> volume_;
  SineGenerator generator_;
};

}  // namespace tone_pp

#endif  // TONE_TONE_AUDIO_SOURCE_H_

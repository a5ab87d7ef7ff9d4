// Tests of the audio source: the callback's buffer handling, values handed
// over taking effect at the next buffer, and clamping of what script sets.
#include "tone/tone_audio_source.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tone_pp {
namespace {

// The callback is called directly, with no audio thread, and its samples are compared exactly with
// those of a second SineGenerator. Exact equality works because both do the same arithmetic from
// phase 0, so the reference has to be filled with the same lengths and values in the same order.
// The tests of odd sizes and misalignment use marker bytes instead, which show where the callback
// wrote and where it did not.
constexpr double kRate = 44100.0;

// What a fresh generator makes for the same buffers.
std::vector<int16_t> Reference(SineGenerator* generator, uint32_t frames,
                               double frequency_hz, double volume) {
  std::vector<int16_t> samples(2 * frames);
  generator->Fill(samples.data(), frames, frequency_hz, volume);
  return samples;
}

std::vector<int16_t> Callback(ToneAudioSource* source, uint32_t frames) {
  // The nonzero fill keeps a callback that writes nothing from passing as silence.
  std::vector<int16_t> samples(2 * frames, 0x5555);
  ToneAudioSource::FillBuffer(samples.data(), frames * 4, source);
  return samples;
}

TEST_CASE("the callback plays the values set before its buffer") {
  ToneAudioSource source(kRate, 440.0, 0.5);
  SineGenerator reference(kRate);
  CHECK(Callback(&source, 2048) == Reference(&reference, 2048, 440.0, 0.5));
  source.SetFrequency(880.0);
  source.SetVolume(0.1);
  // The reference carries on from its first buffer: 2048 frames at 440 Hz are about 20.434 cycles,
  // so both start here near phase 0.434.
  CHECK(Callback(&source, 2048) == Reference(&reference, 2048, 880.0, 0.1));
  CHECK(source.generator().phase_cycles() == reference.phase_cycles());
}

TEST_CASE("script values are clamped into range and NaN is ignored") {
  struct ClampCase {
    double frequency_hz;
    double volume;
    double played_frequency_hz;
    double played_volume;
  };
  // Infinities go to the nearer end of the range. The NaN row expects the constructor's 440 and
  // 0.25, because a refused value stores nothing.
  const ClampCase cases[] = {
      {1000.0, 0.5, 1000.0, 0.5}, {5.0, -1.0, 20.0, 0.0},
      {1e9, 7.0, 20000.0, 1.0},   {-INFINITY, INFINITY, 20.0, 1.0},
      {NAN, NAN, 440.0, 0.25},
  };
  for (const ClampCase& test : cases) {
    CAPTURE(test.frequency_hz);
    CAPTURE(test.volume);
    ToneAudioSource source(kRate, 440.0, 0.25);
    source.SetFrequency(test.frequency_hz);
    source.SetVolume(test.volume);
    SineGenerator reference(kRate);
    CHECK(Callback(&source, 1024) == Reference(&reference, 1024,
                                               test.played_frequency_hz,
                                               test.played_volume));
  }
}

TEST_CASE("starting values outside their ranges are clamped too") {
  // A NaN here has no earlier value to keep, so the start volume takes its place.
  ToneAudioSource source(kRate, 1e6, NAN);
  SineGenerator reference(kRate);
  CHECK(Callback(&source, 256) == Reference(&reference, 256, 20000.0, 0.25));
}

TEST_CASE("bytes after the last whole frame are zeroed") {
  ToneAudioSource source(kRate, 1000.0, 1.0);
  // Ten frames, three leftover bytes and one guard byte: 43 / 4 gives 10 frames, and 43 - 40 = 3
  // bytes to zero.
  std::vector<uint8_t> bytes(4 * 10 + 3 + 1, 0xAB);
  ToneAudioSource::FillBuffer(bytes.data(), 4 * 10 + 3, &source);
  CHECK(bytes[40] == 0);
  CHECK(bytes[41] == 0);
  CHECK(bytes[42] == 0);
  CHECK(bytes[43] == 0xAB);  // past the buffer: untouched
  SineGenerator reference(kRate);
  const std::vector<int16_t> expected = Reference(&reference, 10, 1000.0, 1.0);
  CHECK(std::equal(expected.begin(), expected.end(),
                   reinterpret_cast<const int16_t*>(bytes.data())));
}

TEST_CASE("a buffer too small for a frame, or misaligned, is silence") {
  ToneAudioSource source(kRate, 1000.0, 1.0);
  std::vector<uint8_t> bytes(16, 0xAB);
  ToneAudioSource::FillBuffer(bytes.data(), 3, &source);
  CHECK(bytes[0] == 0);
  CHECK(bytes[2] == 0);
  CHECK(bytes[3] == 0xAB);
  std::fill(bytes.begin(), bytes.end(), 0xAB);
  // One byte past the vector's aligned start is an odd address, so the callback zeroes all 8 bytes
  // before it reaches the generator.
  ToneAudioSource::FillBuffer(bytes.data() + 1, 8, &source);
  CHECK(bytes[0] == 0xAB);
  for (int i = 1; i <= 8; ++i) CHECK(bytes[i] == 0);
  CHECK(bytes[9] == 0xAB);
  // Neither call moved the phase.
  CHECK(source.generator().phase_cycles() == 0.0);
}

TEST_CASE("a zero-length buffer or a missing source does nothing") {
  ToneAudioSource source(kRate, 1000.0, 1.0);
  int16_t sample = 7;
  ToneAudioSource::FillBuffer(&sample, 0, &source);
  CHECK(sample == 7);
  ToneAudioSource::FillBuffer(&sample, 2, nullptr);
  CHECK(sample == 7);
}

}  // namespace
}  // namespace tone_pp

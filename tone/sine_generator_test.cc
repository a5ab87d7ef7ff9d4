// Tests of the sine generator: each sample against the closed form, phase
// carried across buffer boundaries (also through a change of frequency),
// both channels alike, and the amplitude's limits.
#include "tone/sine_generator.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tone_pp {
namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// The sample the tone should have where the phase is |phase_cycles|.
int ExpectedSample(double phase_cycles, double volume) {
  return static_cast<int>(
      std::lround(volume * 32767.0 * std::sin(kTwoPi * phase_cycles)));
}

// Fills |total_frames| frames in buffers of the sizes in |chunks| (repeated
// as needed) and returns the interleaved samples.
std::vector<int16_t> Generate(SineGenerator* generator, uint32_t total_frames,
                              const std::vector<uint32_t>& chunks,
                              double frequency_hz, double volume) {
  std::vector<int16_t> samples(2 * total_frames);
  uint32_t done = 0;
  size_t next_chunk = 0;
  while (done < total_frames) {
    uint32_t count = chunks[next_chunk++ % chunks.size()];
    if (count > total_frames - done) count = total_frames - done;
    generator->Fill(samples.data() + 2 * done, count, frequency_hz, volume);
    done += count;
  }
  return samples;
}

TEST_CASE("every sample follows the sine of its frame, in both channels") {
  for (double frequency_hz : {20.0, 441.0, 1000.0, 12345.6, 20000.0}) {
    CAPTURE(frequency_hz);
    SineGenerator generator(kRate);
    const std::vector<int16_t> samples =
        Generate(&generator, 44100, {2048}, frequency_hz, 0.5);
    int worst = 0;
    for (uint32_t n = 0; n < 44100; ++n) {
      CHECK(samples[2 * n] == samples[2 * n + 1]);
      const double phase = std::fmod(n * frequency_hz / kRate, 1.0);
      worst = std::max(worst,
                       std::abs(samples[2 * n] - ExpectedSample(phase, 0.5)));
    }
    CHECK(worst <= 1);
  }
}

TEST_CASE("buffers of any size join into the same tone") {
  SineGenerator whole(kRate);
  const std::vector<int16_t> reference =
      Generate(&whole, 20000, {20000}, 997.0, 0.8);
  const std::vector<std::vector<uint32_t>> chunkings = {
      {1}, {2048}, {1000, 1, 2048, 1361}, {64, 4095, 7}};
  for (const std::vector<uint32_t>& chunks : chunkings) {
    CAPTURE(chunks.size());
    SineGenerator pieces(kRate);
    CHECK(Generate(&pieces, 20000, chunks, 997.0, 0.8) == reference);
    CHECK(pieces.phase_cycles() == whole.phase_cycles());
  }
}

TEST_CASE("a new frequency starts where the old one's phase ended") {
  SineGenerator generator(kRate);
  std::vector<int16_t> first(2 * 1000);
  std::vector<int16_t> second(2 * 1000);
  generator.Fill(first.data(), 1000, 440.0, 1.0);
  const double phase_at_boundary = generator.phase_cycles();
  CHECK(phase_at_boundary ==
        doctest::Approx(std::fmod(1000 * 440.0 / kRate, 1.0)));
  generator.Fill(second.data(), 1000, 3000.0, 1.0);
  for (uint32_t k = 0; k < 1000; ++k) {
    const double phase = std::fmod(phase_at_boundary + k * 3000.0 / kRate, 1.0);
    CHECK(std::abs(second[2 * k] - ExpectedSample(phase, 1.0)) <= 1);
  }
  // No jump at the boundary: the step is what one frame of either tone
  // can move at full scale.
  const double largest_step = 32767.0 * kTwoPi * 3000.0 / kRate + 1.0;
  CHECK(std::abs(second[0] - first[2 * 999]) <= largest_step);
}

TEST_CASE("the amplitude is the volume times full scale, within limits") {
  struct VolumeCase {
    double volume;
    int peak;
  };
  const VolumeCase cases[] = {
      {0.0, 0},   {0.6, 19660}, {1.0, 32767}, {1.5, 32767},
      {-0.25, 0}, {NAN, 0},     {0.25, 8192},
  };
  for (const VolumeCase& test : cases) {
    CAPTURE(test.volume);
    SineGenerator generator(kRate);
    // 441 Hz: every hundredth frame lands on a peak.
    const std::vector<int16_t> samples =
        Generate(&generator, 4410, {512}, 441.0, test.volume);
    int peak = 0;
    int trough = 0;
    for (int16_t sample : samples) {
      peak = std::max<int>(peak, sample);
      trough = std::min<int>(trough, sample);
    }
    CHECK(peak == test.peak);
    CHECK(trough == -test.peak);
  }
}

TEST_CASE("a frequency that is not finite holds the phase") {
  SineGenerator generator(kRate);
  std::vector<int16_t> samples(2 * 16, 1);
  generator.Fill(samples.data(), 16, INFINITY, 1.0);
  for (int16_t sample : samples) CHECK(sample == 0);
  CHECK(generator.phase_cycles() == 0.0);
}

}  // namespace
}  // namespace tone_pp

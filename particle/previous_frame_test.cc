// Tests of clearing and fading the previous frame, for the scalar kernel's
// exact fade and the SSE2 kernel's single-precision fade.
#include "particle/previous_frame.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "particle/sse2_kernel.h"

namespace particle_pp {
namespace {

// trunc(byte x factor) in 80-bit long double, whose 64-bit mantissa holds
// the 61-bit product exactly: an independent check of the exact fade.
int LongDoubleTruncatedProduct(int byte, double factor) {
  return static_cast<int>(static_cast<long double>(byte) *
                          static_cast<long double>(factor));
}

// The single-precision fade's definition: float product, rounded, truncated.
int FloatTruncatedProduct(int byte, float factor) {
  const float product = static_cast<float>(byte) * factor;
  return static_cast<int>(product);
}

// One pixel whose three colour bytes are |byte|, faded by |fade|.
using FadeFunction = void (*)(uint32_t*, size_t, float);
uint32_t FadeGrey(FadeFunction fade, int byte, float force) {
  uint32_t word = 0x80000000u | byte << 16 | byte << 8 | byte;
  fade(&word, 1, force);
  return word;
}

TEST_CASE("exact products are truncated before any rounding") {
  struct Case {
    int byte;
    double factor;
    int expected;
  };
  const Case kCases[] = {
      {10, 0.7, 6},   {20, 0.7, 13},  {11, 0.7, 7},    {255, 0.7, 178},
      {25, 0.96, 23}, {50, 0.96, 47}, {24, 0.96, 23},  {255, 0.96, 244},
      {5, 0.8, 4},    {10, 0.8, 8},   {255, 0.8, 204}, {0, 0.7, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.byte);
    CAPTURE(c.factor);
    CHECK(ExactTruncatedProduct(static_cast<uint8_t>(c.byte), c.factor) ==
          c.expected);
  }
  // Plain double multiplication would round 10 x 0.7 up to 7.
  CHECK(10 * 0.7 == 7.0);
}

TEST_CASE("both fades give the defined byte for every value and factor") {
  struct Channel {
    std::string name;
    int shift;
    float force;
    double exact_factor;
    float single_factor;
    int differing_values;
  };
  // force > 0: red x 0.7, green x 0.8, blue x 0.96; otherwise swapped.
  const Channel kChannels[] = {
      {"red 0.7", 16, 1.0f, 0.7, 0.7f, 25},
      {"green 0.8", 8, 1.0f, 0.8, 0.8f, 0},
      {"blue 0.96", 0, 1.0f, 0.96, 0.96f, 10},
      {"red 0.96", 16, -1.0f, 0.96, 0.96f, 10},
      {"green 0.8 pushing", 8, -1.0f, 0.8, 0.8f, 0},
      {"blue 0.7", 0, -1.0f, 0.7, 0.7f, 25},
  };
  for (const Channel& c : kChannels) {
    CAPTURE(c.name);
    int differing = 0;
    for (int byte = 0; byte < 256; ++byte) {
      CAPTURE(byte);
      const int exact =
          (FadeGrey(FadeFrameExact, byte, c.force) >> c.shift) & 0xFF;
      const int single =
          (FadeGrey(FadeFrameSSE2, byte, c.force) >> c.shift) & 0xFF;
      CHECK(exact == LongDoubleTruncatedProduct(byte, c.exact_factor));
      CHECK(single == FloatTruncatedProduct(byte, c.single_factor));
      if (exact != single) {
        ++differing;
        CHECK(single == exact + 1);
      }
    }
    CHECK(differing == c.differing_values);
  }
}

TEST_CASE("fading 0xFF0A0A0A") {
  struct Case {
    float force;
    uint32_t exact;
    uint32_t single;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case kCases[] = {
      {1.0f, 0xFF060809u, 0xFF070809u},  {1e-30f, 0xFF060809u, 0xFF070809u},
      {0.0f, 0xFF090806u, 0xFF090807u},  {-0.0f, 0xFF090806u, 0xFF090807u},
      {-5.0f, 0xFF090806u, 0xFF090807u}, {kNaN, 0xFF090806u, 0xFF090807u},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.force);
    uint32_t exact = 0xFF0A0A0Au;
    uint32_t single = 0xFF0A0A0Au;
    FadeFrameExact(&exact, 1, c.force);
    FadeFrameSSE2(&single, 1, c.force);
    CHECK(exact == c.exact);
    CHECK(single == c.single);
  }
}

TEST_CASE("fades cover exactly the given words and make them opaque") {
  // Lengths around the SSE2 fade's blocks of eight words and its tail.
  const size_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 33};
  const FadeFunction kFades[] = {FadeFrameExact, FadeFrameSSE2};
  for (FadeFunction fade : kFades) {
    for (size_t length : kLengths) {
      CAPTURE(length);
      std::vector<uint32_t> words(length + 2);
      for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t>(0x00C86432u + i * 0x01010101u);
      const std::vector<uint32_t> before = words;
      fade(words.data() + 1, length, 1.0f);
      CHECK(words.front() == before.front());
      CHECK(words.back() == before.back());
      for (size_t i = 1; i <= length; ++i) {
        CAPTURE(i);
        uint32_t expected = before[i];
        fade(&expected, 1, 1.0f);
        CHECK(words[i] == expected);
        CHECK((words[i] >> 24) == 0xFFu);
      }
    }
  }
}

TEST_CASE("clearing makes exactly the given words opaque black") {
  // Lengths around the clear's rounds of eight words and its tail.
  const size_t kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 33};
  for (size_t length : kLengths) {
    CAPTURE(length);
    std::vector<uint32_t> words(length + 2, 0x12345678u);
    ClearFrame(words.data() + 1, length);
    CHECK(words.front() == 0x12345678u);
    CHECK(words.back() == 0x12345678u);
    for (size_t i = 1; i <= length; ++i) CHECK(words[i] == 0xFF000000u);
  }
}

}  // namespace
}  // namespace particle_pp

// Tests of the "threads" and "simd" embed attributes.
#include "particle/step_settings.h"

#include <doctest/doctest.h>

#include <string>

#include "particle/step_engine.h"
#include "particle/vector_support.h"

namespace particle_pp {
namespace {

// The attribute under test comes second, after a pair the reader has to pass over.
StepSettings Read(const char* name, const char* value) {
  const char* argn[] = {"width", name};
  const char* argv[] = {"800", value};
  return ReadStepSettings(2, argn, argv);
}

TEST_CASE("the threads attribute") {
  struct Case {
    const char* value;
    int threads;  // 0: the default
  };
  // "999999999" is the longest text accepted and is cut to 32; "9999999999" has ten digits and is
  // refused by its length, giving the default instead of 32.
  const Case kCases[] = {{"1", 1},   {"2", 2},  {"7", 7},   {"32", 32},
                         {"33", 32}, {"999999999", 32},     {"0", 0},
                         {"-3", 0},  {"", 0},   {"4x", 0},  {" 4", 0},
                         {"1e3", 0}, {"9999999999", 0}};
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.value));
    const int expected = c.threads == 0 ? DefaultStepThreads() : c.threads;
    CHECK(Read("threads", c.value).threads == expected);
  }
  // With a count of zero the null arrays are not read, and both settings keep their defaults.
  CHECK(ReadStepSettings(0, nullptr, nullptr).threads == DefaultStepThreads());
  CHECK(DefaultStepThreads() >= 1);
  CHECK(DefaultStepThreads() <= kMaxStepThreads);
}

TEST_CASE("the simd attribute: a width the processor has, else the best") {
  CHECK(ReadStepSettings(0, nullptr, nullptr).width == BestVectorWidth());
  // Runs on any processor: a width it lacks is expected to fall back, not to fail.
  for (VectorWidth width :
       {VectorWidth::kSSE2, VectorWidth::kAVX2, VectorWidth::kAVX512}) {
    CAPTURE(VectorWidthName(width));
    const VectorWidth expected =
        VectorWidthSupported(width) ? width : BestVectorWidth();
    CHECK(Read("simd", VectorWidthName(width)).width == expected);
  }
  // A prefix of a valid name and a different letter case both count as unknown values.
  CHECK(Read("simd", "avx").width == BestVectorWidth());
  CHECK(Read("simd", "SSE2").width == BestVectorWidth());
  CHECK(VectorWidthSupported(VectorWidth::kSSE2));
}

TEST_CASE("later attributes win and other names are ignored") {
  // The last pair guards the exact match: if "thread" were taken for "threads", the result would
  // be 9, not 3.
  const char* argn[] = {"threads", "simd", "threads", "thread"};
  const char* argv[] = {"5", "sse2", "3", "9"};
  const StepSettings settings = ReadStepSettings(4, argn, argv);
  CHECK(settings.threads == 3);
  CHECK(settings.width == VectorWidth::kSSE2);
}

}  // namespace
}  // namespace particle_pp

// Tests that the threaded step at every thread count and every vector width
// the processor has gives, bit for bit, the store, the frame and the draws
// of the single-threaded scalar and SSE2 kernels, over many steps.
#include "particle/step_engine.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "particle/particle_store.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "particle/vector_support.h"
#include "platform/random.h"

namespace particle_pp {
namespace {

struct FrameSize {
  int32_t width;
  int32_t height;
};

// The force and frame mode of step |step| of a run: both signs, both
// modes, and at the end forces without a finite value.
float ForceOf(int step, int steps) {
  if (step == steps - 2) return std::numeric_limits<float>::infinity();
  if (step == steps - 1) return std::numeric_limits<float>::quiet_NaN();
  return (step / 3) % 2 == 0 ? 35.0f : -20.0f;
}
bool TrailsOf(int step) { return step % 4 != 3; }

// Index of the first difference of two equal-sized arrays, or -1. With
// |any_nan_alike|, two NaNs count as equal whatever their sign and payload.
template <typename T>
long long FirstDifference(const std::vector<T>& a, const std::vector<T>& b,
                          bool any_nan_alike = false) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(T)) == 0) continue;
    if (any_nan_alike && std::isnan(static_cast<double>(a[i])) &&
        std::isnan(static_cast<double>(b[i])))
      continue;
    return static_cast<long long>(i);
  }
  return -1;
}

// Runs |steps| steps of |kernel| single-threaded and on |engine| from the
// same store, frame and generator state, and checks after every step that
// stores, frames and generator states are identical. Where a force without
// a finite value makes NaNs, the sign of a NaN depends on which operand
// the compiler put first in an instruction, which it may choose differently
// for each vector width: across widths any NaN matches any NaN. Within one
// width every bit must match.
void CheckAgainstKernel(StepEngine* engine, StepKernel kernel, int32_t count,
                        FrameSize size, int steps) {
  vesk::SetRandState(static_cast<uint64_t>(count) + 7);
  std::unique_ptr<std::vector<float>> reference = NewParticleStore(count);
  REQUIRE(reference != nullptr);
  // A particle exactly on the centre of the first step (its jitter is
  // replayed here) gets no pull in either path.
  if (count > 0) {
    uint64_t replay = vesk::RandState();
    const double u = (((replay = replay * 6364136223846793005ULL + 1) >> 32) &
                      0x7FFFFFFF) /
                     2147483647.0;
    (*reference)[kFieldX] = static_cast<float>(size.width / 2.0f + 16.0 * u);
  }
  std::vector<float> threaded = *reference;
  const size_t pixel_count =
      static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  std::vector<uint32_t> reference_frame(pixel_count);
  for (size_t i = 0; i < pixel_count; ++i)
    reference_frame[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> threaded_frame = reference_frame;
  const float cx = size.width / 2.0f;
  const float cy = size.height / 2.0f;
  for (int step = 0; step < steps; ++step) {
    CAPTURE(step);
    const float force = ForceOf(step, steps);
    const bool trails = TrailsOf(step);
    const uint64_t state = vesk::RandState();
    const double expected =
        kernel == StepKernel::kScalar
            ? ScalarUpdateAndDraw(reference.get(), reference_frame.data(),
                                  size.width, size.height, cx, cy, force,
                                  trails)
            : SSE2UpdateAndDraw(reference.get(), reference_frame.data(),
                                size.width, size.height, cx, cy, force,
                                trails);
    const uint64_t state_after = vesk::RandState();
    vesk::SetRandState(state);
    const double result =
        engine->Step(kernel, &threaded, threaded_frame.data(), size.width,
                     size.height, cx, cy, force, trails);
    REQUIRE(result == expected);
    REQUIRE(vesk::RandState() == state_after);
    const bool same_width = kernel == StepKernel::kScalar ||
                            engine->vector_width() == VectorWidth::kSSE2;
    const long long difference =
        FirstDifference(*reference, threaded, !same_width);
    if (difference >= 0) {
      CAPTURE((*reference)[difference]);
      CAPTURE(threaded[difference]);
      REQUIRE(difference == -1);
    }
    REQUIRE(FirstDifference(reference_frame, threaded_frame) == -1);
  }
}

std::vector<VectorWidth> SupportedWidths() {
  std::vector<VectorWidth> widths;
  for (VectorWidth width :
       {VectorWidth::kSSE2, VectorWidth::kAVX2, VectorWidth::kAVX512}) {
    if (VectorWidthSupported(width)) widths.push_back(width);
  }
  return widths;
}

TEST_CASE("threaded and wide steps give the single-threaded kernels' bits") {
  // The frame's word count is no multiple of 16, so the last line of the
  // private frames is a partial one.
  const FrameSize kSmall{97, 61};
  // Wider than the packed index allows: the group steps index per lane.
  const FrameSize kWide{40000, 3};
  struct Case {
    int32_t count;
    FrameSize size;
    int steps;
  };
  const Case kCases[] = {{0, kSmall, 6},
                         {1, kSmall, 8},
                         {5, kSmall, 8},
                         {9, kSmall, 6},
                         {14, kSmall, 6},
                         {20, kSmall, 8},
                         {37, kSmall, 12},
                         {100003, kSmall, 8},
                         {100003, kWide, 4}};
  for (int threads : {1, 2, 3, 7, 16}) {
    for (VectorWidth width : SupportedWidths()) {
      StepEngine engine(threads, width);
      REQUIRE(engine.threads() == threads);
      for (StepKernel kernel : {StepKernel::kScalar, StepKernel::kSSE2}) {
        // The scalar kernel has no vector groups: one width is enough.
        if (kernel == StepKernel::kScalar && width != VectorWidth::kSSE2)
          continue;
        for (const Case& c : kCases) {
          CAPTURE(threads);
          CAPTURE(std::string(VectorWidthName(width)));
          CAPTURE(std::string(kernel == StepKernel::kScalar ? "scalar"
                                                            : "sse2"));
          CAPTURE(c.count);
          CAPTURE(c.size.width);
          CheckAgainstKernel(&engine, kernel, c.count, c.size, c.steps);
        }
      }
    }
  }
}

TEST_CASE("a step on a new frame size starts from clean private frames") {
  // The same engine runs a large frame, then a smaller one, then the large
  // one again: nothing drawn into one frame may show up in another.
  StepEngine engine(3, BestVectorWidth());
  for (FrameSize size : {FrameSize{320, 200}, FrameSize{64, 48},
                         FrameSize{320, 200}}) {
    CAPTURE(size.width);
    CheckAgainstKernel(&engine, StepKernel::kSSE2, 20000, size, 5);
  }
}

TEST_CASE("a budget for fewer private frames than threads keeps the bits") {
  // 97 x 61 words and their marks: a budget of two and a half frames gives
  // two chunks to seven threads; less than two frames gives one thread's
  // direct path.
  const size_t frame_bytes = 97 * 61 * 4 + (97 * 61 + 15) / 16;
  for (size_t budget : {frame_bytes * 5 / 2, frame_bytes}) {
    CAPTURE(budget);
    StepEngine engine(7, BestVectorWidth(), budget);
    for (StepKernel kernel : {StepKernel::kScalar, StepKernel::kSSE2})
      CheckAgainstKernel(&engine, kernel, 5003, FrameSize{97, 61}, 6);
  }
}

TEST_CASE("steps below the threading threshold keep the bits") {
  // 20,000 particles: under a threshold of 20,001 the caller steps alone,
  // at 20,000 the threads share the step; the same engine does both.
  for (size_t threshold : {size_t{20001}, size_t{20000}}) {
    CAPTURE(threshold);
    StepEngine engine(5, BestVectorWidth());
    engine.set_min_particles_for_threads(threshold);
    for (StepKernel kernel : {StepKernel::kScalar, StepKernel::kSSE2})
      CheckAgainstKernel(&engine, kernel, 20000, FrameSize{97, 61}, 4);
  }
}

TEST_CASE("without a store or pixels the threaded step changes nothing") {
  StepEngine engine(4, BestVectorWidth());
  std::vector<float> store(8 * 10, 1.0f);
  std::vector<uint32_t> frame(16, 5u);
  const uint64_t state = vesk::RandState();
  for (StepKernel kernel : {StepKernel::kScalar, StepKernel::kSSE2}) {
    CHECK(engine.Step(kernel, nullptr, frame.data(), 4, 4, 1, 1, 1, true) ==
          0.0);
    CHECK(engine.Step(kernel, &store, nullptr, 4, 4, 1, 1, 1, true) == 0.0);
    CHECK(engine.Step(kernel, &store, frame.data(), 0, 4, 1, 1, 1, true) ==
          0.0);
    CHECK(engine.Step(kernel, &store, frame.data(), 4, -1, 1, 1, 1, true) ==
          0.0);
  }
  CHECK(vesk::RandState() == state);
  CHECK(frame == std::vector<uint32_t>(16, 5u));
  CHECK(store == std::vector<float>(8 * 10, 1.0f));
}

}  // namespace
}  // namespace particle_pp

// Tests of one step of the scalar and the SSE2 kernel: preconditions, the
// draws, each particle's step against a plain reference, the split into
// groups of four, wrapping, clamping and the frame that is drawn.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "particle/kernel_test_support.h"
#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "platform/random.h"

namespace particle_pp {
namespace {

using testing::Kernel;
using testing::kKernels;
using testing::ReferenceResult;
using testing::ReferenceStep;
using testing::SameBits;

// A generator state whose next two draws are both 0, so that the jittered
// centre is exactly the given point.
constexpr uint64_t kStateBeforeTwoZeroDraws = 4568919932995229531ULL;

// Steps the generator's 64-bit state in place, with wrapping arithmetic, and scales bits 32 to 62
// to the range 0 to 1, both ends included. Because the state is advanced too, a test can compare
// it with vesk::RandState() and so count a kernel's draws.
double ReplayUnit(uint64_t* state) {
  *state = *state * 6364136223846793005ULL + 1;
  return static_cast<double>((*state >> 32) & 0x7FFFFFFF) / 2147483647.0;
}

// Tells the kernels apart by function pointer, not by name, since they round differently and each
// test must choose its expected values accordingly.
bool IsScalar(const Kernel& kernel) {
  return kernel.step == &ScalarUpdateAndDraw;
}

// Guards the constant that the jittered-centre test relies on. The second check starts from the
// state the first one left, so both draws are covered.
TEST_CASE("the generator state before two zero draws is right") {
  uint64_t state = kStateBeforeTwoZeroDraws;
  CHECK(ReplayUnit(&state) == 0.0);
  CHECK(ReplayUnit(&state) == 0.0);
}

TEST_CASE("without a store or pixels nothing is drawn or changed") {
  struct Case {
    std::string name;
    bool has_store;
    bool has_pixels;
    int32_t width;
    int32_t height;
  };
  // The 4 x 3 cases match the 12 pixels allocated below, so there only the null pointers can be
  // the cause of a refusal.
  const Case kCases[] = {
      {"no store", false, true, 4, 3},   {"no pixels", true, false, 4, 3},
      {"neither", false, false, 4, 3},   {"zero width", true, true, 0, 3},
      {"zero height", true, true, 4, 0}, {"negative width", true, true, -4, 3},
  };
  for (const Kernel& kernel : kKernels) {
    for (const Case& c : kCases) {
      for (bool keep_trails : {false, true}) {
        CAPTURE(kernel.name);
        CAPTURE(c.name);
        CAPTURE(keep_trails);
        vesk::SetRandState(3);
        std::unique_ptr<std::vector<float>> store = NewParticleStore(6);
        const std::vector<float> store_before = *store;
        std::vector<uint32_t> pixels(12, 0x01020304u);
        // Read after the store has been made, so that draws used in making it are not held against
        // the kernel.
        const uint64_t state = vesk::RandState();
        const double result =
            kernel.step(c.has_store ? store.get() : nullptr,
                        c.has_pixels ? pixels.data() : nullptr, c.width,
                        c.height, 10.0f, 10.0f, 5.0f, keep_trails);
        CHECK(result == 0.0);
        CHECK(vesk::RandState() == state);
        CHECK(*store == store_before);
        CHECK(pixels == std::vector<uint32_t>(12, 0x01020304u));
      }
    }
  }
}

// An empty store is not the same as a null one: the step returns 1.0, prepares all six pixels and
// uses up both jitter draws although no particle needs them.
TEST_CASE("an empty store still prepares the frame and takes two draws") {
  for (const Kernel& kernel : kKernels) {
    for (bool keep_trails : {false, true}) {
      CAPTURE(kernel.name);
      CAPTURE(keep_trails);
      std::vector<float> store;
      std::vector<uint32_t> pixels(6, 0xFF0A0A0Au);
      vesk::SetRandState(42);
      uint64_t replay = 42;
      ReplayUnit(&replay);
      ReplayUnit(&replay);
      CHECK(kernel.step(&store, pixels.data(), 3, 2, 1.0f, 1.0f, 1.0f,
                        keep_trails) == 1.0);
      CHECK(vesk::RandState() == replay);
      // With trails kept, each channel of 0x0A fades by its own amount: red 10 goes to 6 in the
      // scalar kernel and 7 in the SSE2 one, while green goes to 8 and blue to 9 in both.
      const uint32_t expected =
          !keep_trails ? 0xFF000000u
                       : (IsScalar(kernel) ? 0xFF060809u : 0xFF070809u);
      CHECK(pixels == std::vector<uint32_t>(6, expected));
    }
  }
}

// The expected value is the largest multiple of four strictly below the count. A count of 8 gives
// 4, not 8, so a store that isn't empty leaves one to four particles for the remainder path.
TEST_CASE("the SSE2 kernel takes groups of four while more particles follow") {
  struct Case {
    size_t count;
    size_t four_wide;
  };
  const Case kCases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0},  {4, 0},
                         {5, 4}, {8, 4}, {9, 8}, {12, 8}, {13, 12}};
  for (const Case& c : kCases) {
    CAPTURE(c.count);
    CHECK(FourWideParticleCount(c.count) == c.four_wide);
  }
}

// Runs |steps| steps of |kernel| and checks every particle and the frame
// against the plain reference: the scalar kernel in double precision; the
// SSE2 kernel in single precision for its groups of four and in double
// precision with the float centre for the rest.
void CheckAgainstReference(const Kernel& kernel, int32_t count, float force,
                           int steps, int32_t width, int32_t height) {
  // The seed depends on the count, for example 1013 for 13 particles, so each run is repeatable.
  vesk::SetRandState(1000 + count);
  std::unique_ptr<std::vector<float>> store = NewParticleStore(count);
  REQUIRE(store);
  // Give the particles some speed so that velocities matter from the start.
  for (int32_t i = 0; i < count; ++i) {
    (*store)[8 * i + kFieldVx] = static_cast<float>(i % 7) - 3.0f;
    (*store)[8 * i + kFieldVy] = 2.5f - static_cast<float>(i % 5);
  }
  // The steps below clear the frame, so a pixel the kernel failed to overwrite would still hold
  // this fill and fail the comparison.
  std::vector<uint32_t> pixels(width * height, 0x12345678u);
  const size_t four_wide = FourWideParticleCount(count);
  for (int step = 0; step < steps; ++step) {
    CAPTURE(step);
    // The kernel updates the store in place, so the reference needs a copy of the state from
    // before the step.
    const std::vector<float> before = *store;
    // The replay must start from the state just before the step and draw x before y; swapping the
    // two would exchange the jitters and move the expected centre.
    uint64_t replay = vesk::RandState();
    const double jitter_x = ReplayUnit(&replay);
    const double jitter_y = ReplayUnit(&replay);
    // The centre moves with each step, from (60, 40) at step 0 to (75, 30) at step 5, so later
    // steps do not repeat the same pull.
    const float px = 60.0f + 3.0f * step;
    const float py = 40.0f - 2.0f * step;
    // Jitter moves the centre by 0 to 16 pixels towards larger coordinates, never to smaller ones.
    const double cx = px + 16.0 * jitter_x;
    const double cy = py + 16.0 * jitter_y;
    const float cx_float = static_cast<float>(cx);
    const float cy_float = static_cast<float>(cy);
    REQUIRE(kernel.step(store.get(), pixels.data(), width, height, px, py,
                        force, false) == 1.0);
    // Equal states mean the step took exactly two draws, however many particles there are.
    CHECK(vesk::RandState() == replay);
    std::vector<uint32_t> expected_frame(width * height, 0xFF000000u);
    for (int32_t i = 0; i < count; ++i) {
      CAPTURE(i);
      const float* p = &before[8 * i];
      ReferenceResult r;
      if (IsScalar(kernel)) {
        r = ReferenceStep<double>(p, cx, cy, force, width, height);
      } else if (static_cast<size_t>(i) < four_wide) {
        // Here the centre and the arithmetic are both single precision, and the order of
        // operations in the reference matters for matching bits.
        r = ReferenceStep<float>(p, cx_float, cy_float, force, width, height);
      } else {
        // The remainder computes in double precision but starts from the centre already rounded to
        // float. Passing cx and cy instead could change the last bits.
        r = ReferenceStep<double>(p, cx_float, cy_float, force, width, height);
      }
      const float* q = &(*store)[8 * i];
      // Compares bits because == would accept 0.0 for -0.0.
      CHECK(SameBits(q[kFieldX], r.x));
      CHECK(SameBits(q[kFieldY], r.y));
      CHECK(SameBits(q[kFieldVx], r.vx));
      CHECK(SameBits(q[kFieldVy], r.vy));
      for (int field = kFieldRed; field <= kFieldSwirl; ++field)
        CHECK(q[field] == p[field]);
      // Particles are drawn in index order, so where two share a pixel the later one's colour
      // stays. The reference loop has to keep that order.
      expected_frame[r.row * width + r.column] =
          0xFF000000u | static_cast<uint32_t>(p[kFieldRed]) << 16 |
          static_cast<uint32_t>(p[kFieldGreen]) << 8 |
          static_cast<uint32_t>(p[kFieldBlue]);
    }
    CHECK(pixels == expected_frame);
  }
}

TEST_CASE("every particle steps as defined in both kernels and both paths") {
  // The counts cover each split: 1 to 4 use the remainder alone, 5 is one group and one left over,
  // 8 is 4 + 4, and 64 is 60 + 4.
  const int32_t kCounts[] = {1, 2, 3, 4, 5, 8, 9, 13, 64};
  // A positive force pulls towards the centre, a negative one pushes away, and zero leaves only
  // the particles' own velocities.
  const float kForces[] = {40.0f, -25.0f, 0.0f};
  for (const Kernel& kernel : kKernels) {
    for (int32_t count : kCounts) {
      for (float force : kForces) {
        CAPTURE(kernel.name);
        CAPTURE(count);
        CAPTURE(force);
        CheckAgainstReference(kernel, count, force, 6, 120, 90);
      }
    }
  }
}

TEST_CASE("wide and tall views index their pixels correctly") {
  // The SSE2 kernel forms pixel indices with 16-bit arithmetic up to 32767
  // pixels each way and with full-width arithmetic beyond.
  struct Case {
    int32_t width;
    int32_t height;
  };
  // The sizes lie on both sides of the limit in each direction. At 32768 x 3 the last index is
  // 98303, too large for 16 bits. In the 1 x 1 view every particle must land on pixel 0.
  const Case kCases[] = {{32767, 3}, {32768, 3}, {40000, 2},
                         {3, 32767}, {2, 32768}, {1, 1}};
  for (const Kernel& kernel : kKernels) {
    for (const Case& c : kCases) {
      CAPTURE(kernel.name);
      CAPTURE(c.width);
      CAPTURE(c.height);
      // 37 particles give 36 in groups of four and one in the remainder, so both paths index each
      // view.
      CheckAgainstReference(kernel, 37, 15.0f, 3, c.width, c.height);
    }
  }
}

TEST_CASE("a particle exactly on the jittered centre gets no pull") {
  // Particles 0 and 5 take the four-wide path of the SSE2 kernel, particle 8
  // its remainder path.
  const int32_t kOnCentre[] = {0, 5, 8};
  for (const Kernel& kernel : kKernels) {
    CAPTURE(kernel.name);
    vesk::SetRandState(9);
    std::unique_ptr<std::vector<float>> store = NewParticleStore(9);
    for (int32_t i : kOnCentre) {
      float* p = &(*store)[8 * i];
      p[kFieldX] = 50.0f;
      p[kFieldY] = 40.0f;
      // Particle 5 rests while the others move, so the zero distance is tried with and without a
      // velocity.
      p[kFieldVx] = i == 5 ? 0.0f : 1.5f;
      p[kFieldVy] = i == 5 ? 0.0f : -2.0f;
    }
    std::vector<uint32_t> pixels(100 * 80);
    // Set after the store is made and directly before the step, since any draw in between would
    // use up the zeros and move the centre away from (50, 40).
    vesk::SetRandState(kStateBeforeTwoZeroDraws);
    REQUIRE(kernel.step(store.get(), pixels.data(), 100, 80, 50.0f, 40.0f,
                        30.0f, true) == 1.0);
    for (int32_t i : kOnCentre) {
      CAPTURE(i);
      const float* p = &(*store)[8 * i];
      // Dividing the force by a squared distance of 0 gives infinity, and infinity times the zero
      // offset gives NaN, which would then stay in the store.
      for (int field = 0; field < 4; ++field) CHECK(std::isfinite(p[field]));
      const bool single = !IsScalar(kernel) && i < 8;
      const float vx = i == 5 ? 0.0f : 1.5f;
      const float vy = i == 5 ? 0.0f : -2.0f;
      // The full velocity is added before damping: 50 + 1.5 = 51.5, and only the stored velocity
      // is multiplied by 0.96.
      CHECK(p[kFieldX] == 50.0f + vx);
      CHECK(p[kFieldY] == 40.0f + vy);
      // 0.96f and 0.96 are different values, so the product may differ in its last bit; particles
      // 0 and 5 of the SSE2 kernel need the float form.
      CHECK(p[kFieldVx] ==
            (single ? vx * 0.96f : static_cast<float>(vx * 0.96)));
      CHECK(p[kFieldVy] ==
            (single ? vy * 0.96f : static_cast<float>(vy * 0.96)));
    }
  }
}

TEST_CASE("a particle far outside wraps once and is drawn at the edge") {
  const int32_t width = 100;
  const int32_t height = 80;
  struct Case {
    float x, vx, y, vy;
    float stored_x, stored_y;
    int32_t column, row;
  };
  // Moves to 2.5 x the size come back by one size and are drawn in the last
  // column or row; moves to -2.5 x the size likewise at 0.
  const Case kCases[] = {
      {240.0f, 10.0f, 10.0f, 0.0f, 150.0f, 10.0f, 99, 10},
      {-240.0f, -10.0f, 10.0f, 0.0f, -150.0f, 10.0f, 0, 10},
      {10.0f, 0.0f, 190.0f, 10.0f, 10.0f, 120.0f, 10, 79},
      {10.0f, 0.0f, -190.0f, -10.0f, 10.0f, -120.0f, 10, 0},
      {99.5f, 0.5f, 79.0f, 1.0f, 0.0f, 0.0f, 0, 0},
  };
  for (const Kernel& kernel : kKernels) {
    // Five particles: in the SSE2 kernel the cases take the four-wide path
    // and case 0 again takes the remainder path.
    for (size_t first = 0; first < 2; ++first) {
      CAPTURE(kernel.name);
      std::vector<float> store(5 * 8, 150.0f);
      for (size_t i = 0; i < 5; ++i) {
        // In the first round particle i holds case i, so case 4 is the remainder. In the second,
        // particle 4 holds case (4 + 4) % 5 = 3, so every case takes the four-wide path in at
        // least one round.
        const Case& c = kCases[(i + first * 4) % 5];
        float* p = &store[8 * i];
        p[kFieldX] = c.x;
        p[kFieldVx] = c.vx;
        p[kFieldY] = c.y;
        p[kFieldVy] = c.vy;
        // The blue value identifies the particle. The five cases end on five different pixels, so
        // none hides another.
        p[kFieldBlue] = static_cast<float>(200 + i);
      }
      std::vector<uint32_t> pixels(width * height);
      // With zero force the swirl of 150 has nothing to turn. Case 0 then moves to 240 + 10 = 250,
      // wraps once to 150 and is drawn in column 99; case 4 reaches exactly 100 and wraps to 0.
      REQUIRE(kernel.step(&store, pixels.data(), width, height, 0.0f, 0.0f,
                          0.0f, false) == 1.0);
      for (size_t i = 0; i < 5; ++i) {
        const Case& c = kCases[(i + first * 4) % 5];
        CAPTURE(i);
        CHECK(store[8 * i + kFieldX] == c.stored_x);
        CHECK(store[8 * i + kFieldY] == c.stored_y);
        CHECK((pixels[c.row * width + c.column] & 0xFF) == 200 + i);
      }
    }
  }
}

TEST_CASE("forces without a finite value keep every draw inside the frame") {
  const float kInf = std::numeric_limits<float>::infinity();
  // 3e38 is finite but close to the largest float, about 3.4e38, so sums and products made with it
  // can overflow.
  const float kForces[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf,
                           3e38f};
  for (const Kernel& kernel : kKernels) {
    for (float force : kForces) {
      CAPTURE(kernel.name);
      CAPTURE(force);
      vesk::SetRandState(11);
      std::unique_ptr<std::vector<float>> store = NewParticleStore(11);
      // Guard words on both sides of a 30 x 20 frame.
      std::vector<uint32_t> pixels(2 + 30 * 20, 0x5A5A5A5Au);
      // Later steps start from whatever the earlier ones stored, including values that are not
      // finite. Steps 0 and 2 keep trails, 1 and 3 clear.
      for (int step = 0; step < 4; ++step) {
        REQUIRE(kernel.step(store.get(), pixels.data() + 1, 30, 20, 15.0f,
                            10.0f, force, step % 2 == 0) == 1.0);
      }
      // The guards lie at indices -1 and 600 of the frame, so they catch writes just before or
      // just after it.
      CHECK(pixels.front() == 0x5A5A5A5Au);
      CHECK(pixels.back() == 0x5A5A5A5Au);
    }
  }
}

TEST_CASE("clearing leaves opaque black apart from one pixel per particle") {
  for (const Kernel& kernel : kKernels) {
    CAPTURE(kernel.name);
    vesk::SetRandState(1);
    std::unique_ptr<std::vector<float>> store = NewParticleStore(200);
    std::vector<uint32_t> pixels(300 * 200, 0xFFFFFFFFu);
    REQUIRE(kernel.step(store.get(), pixels.data(), 300, 200, 150.0f, 100.0f,
                        20.0f, false) == 1.0);
    size_t coloured = 0;
    for (uint32_t word : pixels) {
      if (word != 0xFF000000u) {
        ++coloured;
        CHECK((word >> 24) == 0xFFu);
        // A white pixel left from the initial fill has red 255 and so fails the upper bound of
        // 227.
        CHECK(((word >> 16) & 0xFF) >= 127u);
        CHECK(((word >> 16) & 0xFF) <= 227u);
        CHECK((word & 0xFF) >= 127u);
      }
    }
    // Without this the loop would pass on a frame with no particles. The count may be below 200
    // because particles can share a pixel.
    CHECK(coloured > 0);
    CHECK(coloured <= 200);
  }
}

}  // namespace
}  // namespace particle_pp

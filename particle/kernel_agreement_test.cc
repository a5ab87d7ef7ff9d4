// Tests that the scalar and SSE2 kernels agree up to the effects of single
// precision over many steps, and that both flavours of the build produce the
// same bits for the same inputs.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "particle/kernel_test_support.h"
#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "platform/random.h"

namespace particle_pp {
namespace {

using testing::HashOf;
using testing::kKernels;

// Unit roundoff of single precision.
constexpr double kEps = 1.0 / (1 << 24);

double ReplayUnit(uint64_t* state) {
  *state = *state * 6364136223846793005ULL + 1;
  return static_cast<double>((*state >> 32) & 0x7FFFFFFF) / 2147483647.0;
}

// Distance between two positions in a view |size| wide, allowing for one of
// them having wrapped and the other not.
double WrappedDistance(double a, double b, double size) {
  const double d = std::fabs(a - b);
  return std::min({d, std::fabs(d - size), std::fabs(d + size)});
}

// The largest difference single precision can make to one particle's new
// position and velocity in one step, from the same start. The centre is
// rounded to float (up to half an ulp each); the pull force/d2 along
// (dx, dy) changes by at most |f| per pixel that the centre or the particle
// seems to move; each float operation adds a relative error of at most kEps
// to its result, and fewer than ten operations feed any result. The bound
// takes four times that first-order estimate.
struct StepBound {
  double position;
  double velocity;
};

StepBound BoundFor(const float* p, double cx, double cy, double force) {
  const double x = p[kFieldX], y = p[kFieldY];
  const double vx = p[kFieldVx], vy = p[kFieldVy], swirl = p[kFieldSwirl];
  const double dx = cx - x, dy = cy - y;
  const double d2 = dx * dx + dy * dy;
  const double f = d2 == 0.0 ? 0.0 : std::fabs(force / d2);
  const double ax = std::fabs(dx * f), ay = std::fabs(dy * f);
  const double centre_shift = kEps * (std::fabs(cx) + std::fabs(cy));
  const double operand_error = kEps * (std::fabs(dx) + std::fabs(dy));
  const double pull_error =
      (1.0 + swirl) *
      (10.0 * kEps * (ax + ay) + 2.0 * f * (centre_shift + operand_error));
  const double nvx = std::fabs(vx) + ax + swirl * ay;
  const double nvy = std::fabs(vy) + ay + swirl * ax;
  const double velocity =
      pull_error + 3.0 * kEps * (std::fabs(vx) + std::fabs(vy) + nvx + nvy);
  const double position =
      velocity + 3.0 * kEps * (std::fabs(x) + std::fabs(y) + nvx + nvy);
  return {4.0 * position + 1e-6, 4.0 * velocity + 1e-6};
}

// Pixel column or row of a stored position, as the kernels clamp it.
int32_t Cell(float pos, int32_t size) {
  if (!(pos >= 0.0f)) return 0;
  if (pos >= static_cast<float>(size)) return size - 1;
  return std::min(static_cast<int32_t>(pos), size - 1);
}

TEST_CASE("the kernels agree step by step up to single-precision effects") {
  // Each step starts both kernels from the scalar kernel's store and frame
  // with the same draws, so differences cannot build up; the run covers
  // many steps, both signs of the force and both frame modes.
  const int32_t width = 320;
  const int32_t height = 240;
  const int32_t count = 1203;
  vesk::SetRandState(1);
  std::unique_ptr<std::vector<float>> store = NewParticleStore(count);
  std::vector<uint32_t> frame(width * height, 0xFF000000u);
  size_t particles_off_by_a_pixel = 0;
  size_t particle_steps = 0;
  for (int step = 0; step < 300; ++step) {
    CAPTURE(step);
    const float force = (step / 50) % 2 == 0 ? 60.0f : -15.0f;
    const bool keep_trails = step % 3 != 0;
    const float x = 160.0f + 40.0f * std::sin(step * 0.1f);
    const float y = 120.0f + 30.0f * std::cos(step * 0.07f);
    const uint64_t state = vesk::RandState();
    uint64_t replay = state;
    const double cx = x + 16.0 * ReplayUnit(&replay);
    const double cy = y + 16.0 * ReplayUnit(&replay);

    std::vector<float> sse2_store = *store;
    std::vector<uint32_t> sse2_frame = frame;
    std::vector<uint32_t> previous = frame;
    REQUIRE(SSE2UpdateAndDraw(&sse2_store, sse2_frame.data(), width, height, x,
                              y, force, keep_trails) == 1.0);
    vesk::SetRandState(state);
    const std::vector<float> before = *store;
    REQUIRE(ScalarUpdateAndDraw(store.get(), frame.data(), width, height, x, y,
                                force, keep_trails) == 1.0);

    // Particles: positions and velocities within the bound; colours and
    // swirl untouched.
    // Counted rather than checked one by one: a failure names the first
    // particle outside its bound.
    std::set<size_t> drawn_cells;
    int32_t outside_bound = 0;
    int32_t first_outside = -1;
    for (int32_t i = 0; i < count; ++i) {
      const float* p = &before[8 * i];
      const float* s = &(*store)[8 * i];
      const float* v = &sse2_store[8 * i];
      const StepBound bound = BoundFor(p, cx, cy, force);
      bool within =
          WrappedDistance(s[kFieldX], v[kFieldX], width) <= bound.position &&
          WrappedDistance(s[kFieldY], v[kFieldY], height) <= bound.position &&
          std::fabs(s[kFieldVx] - v[kFieldVx]) <= bound.velocity &&
          std::fabs(s[kFieldVy] - v[kFieldVy]) <= bound.velocity;
      for (int field = kFieldRed; field <= kFieldSwirl; ++field)
        within = within && s[field] == v[field];
      if (!within) {
        if (outside_bound++ == 0) first_outside = i;
      }
      // A pixel may differ only around particles whose pixels may differ:
      // the cells of both stored positions, widened by one where rounding
      // to float may have crossed a pixel edge.
      ++particle_steps;
      const int32_t sc = Cell(s[kFieldX], width), sr = Cell(s[kFieldY], height);
      const int32_t vc = Cell(v[kFieldX], width), vr = Cell(v[kFieldY], height);
      if (sc != vc || sr != vr) ++particles_off_by_a_pixel;
      for (int32_t dc = -1; dc <= 1; ++dc) {
        for (int32_t dr = -1; dr <= 1; ++dr) {
          for (int32_t c : {sc, vc}) {
            for (int32_t r : {sr, vr}) {
              const int32_t cc = std::clamp(c + dc, 0, width - 1);
              const int32_t rr = std::clamp(r + dr, 0, height - 1);
              drawn_cells.insert(static_cast<size_t>(rr) * width + cc);
            }
          }
        }
      }
    }
    CAPTURE(first_outside);
    CHECK(outside_bound == 0);
    // Frames: equal except at particle cells and where the two fades of
    // the previous frame differ.
    std::vector<uint32_t> exact_fade = previous;
    std::vector<uint32_t> single_fade = previous;
    FadeFrameExact(exact_fade.data(), exact_fade.size(), force);
    FadeFrameSSE2(single_fade.data(), single_fade.size(), force);
    size_t unexplained = 0;
    for (size_t k = 0; k < frame.size(); ++k) {
      if (frame[k] == sse2_frame[k]) continue;
      if (drawn_cells.count(k)) continue;
      if (keep_trails && exact_fade[k] != single_fade[k] &&
          frame[k] == exact_fade[k] && sse2_frame[k] == single_fade[k])
        continue;
      ++unexplained;
    }
    CHECK(unexplained == 0);
  }
  // The pixel a particle lands on differs only rarely.
  CAPTURE(particles_off_by_a_pixel);
  CHECK(particles_off_by_a_pixel * 100 < particle_steps);
}

TEST_CASE("free-running kernels stay close for most particles") {
  // Without resynchronising, single-precision differences grow where the
  // pull is steep (close to the centre); most particles still stay within a
  // pixel of each other over 60 steps.
  const int32_t width = 320;
  const int32_t height = 240;
  vesk::SetRandState(2);
  std::unique_ptr<std::vector<float>> scalar = NewParticleStore(2000);
  std::vector<float> sse2 = *scalar;
  std::vector<uint32_t> scalar_frame(width * height);
  std::vector<uint32_t> sse2_frame(width * height);
  for (int step = 0; step < 60; ++step) {
    const uint64_t state = vesk::RandState();
    ScalarUpdateAndDraw(scalar.get(), scalar_frame.data(), width, height,
                        160.0f, 120.0f, 30.0f, true);
    vesk::SetRandState(state);
    SSE2UpdateAndDraw(&sse2, sse2_frame.data(), width, height, 160.0f, 120.0f,
                      30.0f, true);
  }
  size_t close = 0;
  for (size_t i = 0; i < 2000; ++i) {
    const double dx = WrappedDistance((*scalar)[8 * i], sse2[8 * i], width);
    const double dy =
        WrappedDistance((*scalar)[8 * i + 1], sse2[8 * i + 1], height);
    if (dx <= 1.0 && dy <= 1.0) ++close;
  }
  CAPTURE(close);
  CHECK(close >= 1800);
}

// Golden hashes of store and frame after a fixed run; both build flavours
// must reproduce them bit for bit.
TEST_CASE("both flavours produce the same bits") {
  const uint64_t kGolden[] = {0x8f90fbf5e375c273ULL, 0x779b8834f1fb07f0ULL};
  for (size_t k = 0; k < 2; ++k) {
    CAPTURE(kKernels[k].name);
    vesk::SetRandState(1);
    std::unique_ptr<std::vector<float>> store = NewParticleStore(1003);
    std::vector<uint32_t> frame(200 * 150, 0u);
    for (int step = 0; step < 80; ++step) {
      const float force = step < 40 ? 25.0f : -10.0f;
      kKernels[k].step(store.get(), frame.data(), 200, 150, 100.0f, 75.0f,
                       force, step % 10 != 0);
    }
    CHECK(HashOf(*store, frame) == kGolden[k]);
  }
}

}  // namespace
}  // namespace particle_pp

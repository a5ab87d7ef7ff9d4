// Tests of the particle store: the starting field, the draw order per
// particle and the refusal of counts the store cannot hold.
#include "particle/particle_store.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/random.h"

namespace particle_pp {
namespace {

// Seeding makes the draws repeatable. The swirl is exactly 0.5 because this particle lands in the
// branch that stores a constant and takes no eighth draw.
TEST_CASE("the first particle after start-up has the documented values") {
  vesk::SetRandState(1);
  std::unique_ptr<std::vector<float>> store = NewParticleStore(1);
  REQUIRE(store);
  REQUIRE(store->size() == 8u);
  const std::vector<float>& p = *store;
  CHECK(std::fabs(p[kFieldX] - 320.85049) < 1e-4);
  CHECK(std::fabs(p[kFieldY] - 235.01956) < 1e-4);
  CHECK(p[kFieldVx] == 0.0f);
  CHECK(p[kFieldVy] == 0.0f);
  CHECK(std::fabs(p[kFieldRed] - 186.14905) < 1e-4);
  CHECK(std::fabs(p[kFieldGreen] - 182.47849) < 1e-4);
  CHECK(std::fabs(p[kFieldBlue] - 175.43889) < 1e-4);
  CHECK(p[kFieldSwirl] == 0.5f);
  // The values are the float roundings of the double results.
  CHECK(p[kFieldX] == static_cast<float>(1481765933 / 2147483647.0 * 465.0));
  // The 1e-4 tolerance above spans several neighbouring floats, so only equality pins the last
  // bit: 1085377743 / 2147483647 is about 0.5054, times 465 about 235.02.
  CHECK(p[kFieldY] == static_cast<float>(465.0 * (1085377743 / 2147483647.0)));
}

// Replays the generator from a saved state, independently of vesk::Rand().
struct Replay {
  uint64_t state;
  double Next() {
    // Unsigned arithmetic wraps modulo 2^64, and the sequence depends on that wrap.
    state = state * 6364136223846793005ULL + 1;
    // Bits 32 to 62 give a 31-bit number, so the result lies in 0 to 1 with both ends possible.
    // State 1 yields 1481765933, about 0.69.
    return static_cast<double>((state >> 32) & 0x7FFFFFFF) / 2147483647.0;
  }
};

TEST_CASE("every particle takes its draws in order, 7 or 8 of them") {
  vesk::SetRandState(1);
  int seven = 0;
  int eight = 0;
  int band_values = 0;
  for (int i = 0; i < 3000; ++i) {
    CAPTURE(i);
    // The state is copied before FillParticle advances it, and afresh for each particle, so one
    // mismatch does not spill into the next.
    Replay replay{vesk::RandState()};
    // The ones show that FillParticle itself writes the zero velocities.
    float record[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    FillParticle(record);
    CHECK(record[kFieldX] == static_cast<float>(replay.Next() * 465.0));
    CHECK(record[kFieldY] == static_cast<float>(465.0 * replay.Next()));
    CHECK(record[kFieldVx] == 0.0f);
    CHECK(record[kFieldVy] == 0.0f);
    CHECK(record[kFieldRed] ==
          static_cast<float>(replay.Next() * 100.0 + 127.0));
    CHECK(record[kFieldGreen] ==
          static_cast<float>(127.0 + 100.0 * replay.Next()));
    CHECK(record[kFieldBlue] ==
          static_cast<float>(127.0 + replay.Next() * 128.0));
    const double u = replay.Next();
    const double v = replay.Next();
    double swirl = 0;
    int draws = 7;
    if (v >= 0.8) {
      swirl = u < 0.5 ? u : u * 0.5;
    } else if (u >= 0.25) {
      swirl = 0.5;
    } else {
      draws = 8;
      const double w = replay.Next();
      if (u < 0.0625) {
        swirl = 0.0625 + w * 0.03125;
      } else if (u < 0.125) {
        swirl = 0.125 + 0.0625 * w;
      } else {
        swirl = 0.25 + 0.125 * w;
      }
    }
    CHECK(record[kFieldSwirl] == static_cast<float>(swirl));
    // Equal states prove that the same number of draws was taken, which matching fields alone
    // would not.
    CHECK(vesk::RandState() == replay.state);
    (draws == 7 ? seven : eight) += 1;
    if (v < 0.8) ++band_values;
  }
  CHECK(seven > 0);
  CHECK(eight > 0);
  // About 80 % of the particles swirl with a band value.
  CHECK(band_values > 2250);
  // 3000 x 0.8 is 2400, so the bounds leave 150 on either side.
  CHECK(band_values < 2550);
}

TEST_CASE("a store fills its particles in index order") {
  vesk::SetRandState(77);
  std::unique_ptr<std::vector<float>> store = NewParticleStore(5);
  REQUIRE(store);
  REQUIRE(ParticleCount(*store) == 5u);
  // Rewinding to the same state lets single fills repeat the store's draws. Particle i starts
  // where the draws of those before it ended, so another order would differ.
  vesk::SetRandState(77);
  for (int i = 0; i < 5; ++i) {
    CAPTURE(i);
    float record[8];
    FillParticle(record);
    for (int field = 0; field < 8; ++field)
      CHECK((*store)[8 * i + field] == record[field]);
  }
}

TEST_CASE("an empty store is made without any draw") {
  vesk::SetRandState(5);
  std::unique_ptr<std::vector<float>> store = NewParticleStore(0);
  // Zero particles is a success: the pointer is not null, unlike for a refused count.
  REQUIRE(store);
  CHECK(store->empty());
  CHECK(vesk::RandState() == 5);
}

TEST_CASE("a count the store cannot hold is refused without any draw") {
  const int32_t kCounts[] = {-1, std::numeric_limits<int32_t>::min(),
                             kMaxParticleCount + 1,
                             std::numeric_limits<int32_t>::max()};
  for (int32_t count : kCounts) {
    CAPTURE(count);
    // Reseeding inside the loop judges each count on its own.
    vesk::SetRandState(5);
    CHECK(NewParticleStore(count) == nullptr);
    CHECK(vesk::RandState() == 5);
  }
  // (2^30 - 1) / 8 is 134217727.875, truncated; a full store is seven floats short of the limit.
  CHECK(kMaxParticleCount == 134217727);
}

}  // namespace
}  // namespace particle_pp

// Tests of the runtime's random generator: its fixed sequence, its state and
// its independence per thread.
#include "platform/random.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST_CASE("the generator starts with the runtime's fixed sequence") {
  vesk::SetRandState(1);
  const int32_t kExpected[] = {1481765933, 1085377743, 1270216262, 1191391529,
                               812669700};
  for (int32_t expected : kExpected) {
    CAPTURE(expected);
    CHECK(vesk::Rand() == expected);
  }
  // state = state * 6364136223846793005 + 1 modulo 2^64, five times from 1.
  CHECK(vesk::RandState() == 3490389784639564826ULL);
}

TEST_CASE("a draw is bits 32 to 62 of the new state") {
  struct Case {
    uint64_t state;
    int32_t draw;
  };
  // Chosen so that bit 63 of the new state is set in the second case and
  // must not leak into the result.
  const Case kCases[] = {
      {0, 0},
      {0x8000000000000000ULL, 0},
      {3490389784639564826ULL, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.state);
    vesk::SetRandState(c.state);
    const uint64_t next = c.state * 6364136223846793005ULL + 1;
    const int32_t draw = vesk::Rand();
    CHECK(draw == static_cast<int32_t>((next >> 32) & 0x7FFFFFFF));
    CHECK(draw >= 0);
    CHECK(draw <= vesk::kRandMax);
    CHECK(vesk::RandState() == next);
  }
}

TEST_CASE("setting the state replays the same draws") {
  vesk::SetRandState(12345);
  std::vector<int32_t> first;
  for (int i = 0; i < 16; ++i) first.push_back(vesk::Rand());
  vesk::SetRandState(12345);
  for (int i = 0; i < 16; ++i) {
    CAPTURE(i);
    CHECK(vesk::Rand() == first[i]);
  }
}

TEST_CASE("each thread has its own generator starting at state 1") {
  vesk::SetRandState(99);
  vesk::Rand();
  const uint64_t main_state = vesk::RandState();
  int32_t thread_first = -1;
  uint64_t thread_start = 0;
  std::thread other([&] {
    thread_start = vesk::RandState();
    thread_first = vesk::Rand();
  });
  other.join();
  CHECK(thread_start == 1);
  CHECK(thread_first == 1481765933);
  CHECK(vesk::RandState() == main_state);
}

}  // namespace

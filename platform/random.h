// The runtime C library's random generator, which module code uses wherever
// it draws random numbers. Its sequence is fixed (a 64-bit linear
// congruential generator starting at state 1, one state per thread), unlike
// the host C library's rand(), whose sequence differs.
#ifndef PLATFORM_RANDOM_H_
#define PLATFORM_RANDOM_H_

#include <cstdint>

namespace vesk {

// The largest value Rand() returns.
constexpr int32_t kRandMax = 2147483647;

// One draw from the calling thread's generator: a value in 0 .. kRandMax.
int32_t Rand();

// Replaces the calling thread's generator state (tests use 1 to start over).
void SetRandState(uint64_t state);

// The calling thread's generator state.
uint64_t RandState();

}  // namespace vesk

#endif  // PLATFORM_RANDOM_H_

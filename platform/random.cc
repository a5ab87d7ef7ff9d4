// The runtime C library's rand(): state = state * 6364136223846793005 + 1
// modulo 2^64, answering bits 32 to 62 of the new state.
#include "platform/random.h"

namespace vesk {
namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
thread_local uint64_t rand_state = 1;

}  // namespace

int32_t Rand() {
  rand_state = rand_state * kMultiplier + 1;
  return static_cast<int32_t>((rand_state >> 32) & 0x7FFFFFFFu);
}

void SetRandState(uint64_t state) { rand_state = state; }

uint64_t RandState() { return rand_state; }

}  // namespace vesk

// Writes the SSE2 kernel's particle records and frames, step after step, to
// standard output, for the WebAssembly particle test to compare with its
// own bit for bit (bench/wasm/wasm_particles_test.mjs).
//
//   particle_reference COUNT WIDTH HEIGHT STEPS FORCE TRAILS(0|1)
//
// The store is filled with the generator at state 1. The frame starts as
// word i = i x 2654435761 (every byte value, alpha included, turns up), so
// the first fade meets all of them. Step s circles the centre
// (WIDTH / 2 + (37 s mod 101) - 50, HEIGHT / 2 + (53 s mod 89) - 44).
// After each step come the COUNT x 8 floats of the store, then the frame in
// the canvas's byte order (red, green, blue, alpha: the kernel's words with
// bits 0-7 and 16-23 swapped), all little-endian.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "particle/particle_store.h"
#include "particle/sse2_kernel.h"
#include "platform/random.h"

namespace {

// Parses a whole decimal argument in [low, high]; false otherwise.
bool ParseArgument(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low ||
      parsed > high) {
    return false;
  }
  *value = parsed;
  return true;
}

// Parses a whole single-precision argument (finite, inf or -inf); false for
// anything else.
bool ParseForce(const char* text, float* value) {
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text, &end);
  if (errno != 0 || end == text || *end != '\0' || parsed != parsed)
    return false;
  *value = parsed;
  return true;
}

uint32_t SwapRedAndBlue(uint32_t word) {
  return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
}

// An empty store has no data pointer, which fwrite() may not be given.
bool WriteAll(const void* bytes, size_t byte_count) {
  if (byte_count == 0) return true;
  return std::fwrite(bytes, 1, byte_count, stdout) == byte_count;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 0, width = 0, height = 0, steps = 0, trails = 0;
  float force = 0.0f;
  if (argc != 7 ||
      !ParseArgument(argv[1], 0, particle_pp::kMaxParticleCount, &count) ||
      !ParseArgument(argv[2], 1, 16384, &width) ||
      !ParseArgument(argv[3], 1, 16384, &height) ||
      !ParseArgument(argv[4], 0, 1000000, &steps) ||
      !ParseForce(argv[5], &force) ||
      !ParseArgument(argv[6], 0, 1, &trails)) {
    std::fprintf(stderr,
                 "usage: particle_reference COUNT WIDTH(1-16384) "
                 "HEIGHT(1-16384) STEPS FORCE(float) TRAILS(0|1)\n");
    return 2;
  }
  vesk::SetRandState(1);
  std::unique_ptr<std::vector<float>> store =
      particle_pp::NewParticleStore(static_cast<int32_t>(count));
  if (!store) {
    std::fprintf(stderr, "particle_reference: no memory for %ld particles\n",
                 count);
    return 1;
  }
  const size_t pixel_count =
      static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> frame(pixel_count);
  for (size_t i = 0; i < pixel_count; ++i)
    frame[i] = static_cast<uint32_t>(i) * 2654435761u;
  std::vector<uint32_t> canvas_frame(pixel_count);
  for (long s = 0; s < steps; ++s) {
    const float x = static_cast<float>(width / 2 + (37 * s) % 101 - 50);
    const float y = static_cast<float>(height / 2 + (53 * s) % 89 - 44);
    particle_pp::SSE2UpdateAndDraw(store.get(), frame.data(),
                                   static_cast<int32_t>(width),
                                   static_cast<int32_t>(height), x, y,
                                   force, trails != 0);
    for (size_t i = 0; i < pixel_count; ++i)
      canvas_frame[i] = SwapRedAndBlue(frame[i]);
    if (!WriteAll(store->data(), store->size() * sizeof(float)) ||
        !WriteAll(canvas_frame.data(), pixel_count * sizeof(uint32_t))) {
      // The reader stopped early (it found a difference): nothing to report.
      return 0;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The SSE2 kernel: one step of the particle field, four particles at a time
// in single precision, drawn into a plain pixel block.
#ifndef PARTICLE_SSE2_KERNEL_H_
#define PARTICLE_SSE2_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace particle_pp {

// The number of leading particles that go through the four-wide path: four
// times the number of groups of four that start at i with i + 4 < |count|.
// The 1 to 4 particles after them (all of them when |count| <= 4) take the
// double-precision remainder path.
size_t FourWideParticleCount(size_t count);

// Same contract as ScalarUpdateAndDraw: advances every particle once around
// (|x|, |y|) jittered by up to 16 pixels, rounded to float, and draws into
// |pixels| (|width| x |height| words, not owned), fading the previous frame
// in single precision when |keep_trails|, else clearing it. Returns 1.0
// after a step, 0.0 without any draw or change when there is no store, no
// pixel memory or an empty size. Exact for views up to 2^24 pixels wide and
// high; beyond that a particle in the last columns or rows may be drawn a
// few pixels short of them.
double SSE2UpdateAndDraw(std::vector<float>* particles, uint32_t* pixels,
                         int32_t width, int32_t height, float x, float y,
                         float force, bool keep_trails);

// Fades |pixel_count| words in place: each colour byte times the
// single-precision factor (0.7, 0.8, 0.96 for red, green, blue when
// |force| > 0, else 0.96, 0.8, 0.7), the product rounded to float and
// truncated; alpha becomes 0xFF.
void FadeFrameSSE2(uint32_t* pixels, size_t pixel_count, float force);

}  // namespace particle_pp

#endif  // PARTICLE_SSE2_KERNEL_H_

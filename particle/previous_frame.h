// Prepares the previous frame for the scalar kernel's next step: clears it to
// opaque black, or fades it with exact products of the fade factors.
#ifndef PARTICLE_PREVIOUS_FRAME_H_
#define PARTICLE_PREVIOUS_FRAME_H_

#include <cstddef>
#include <cstdint>

namespace particle_pp {

// Every word a kernel writes is opaque.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Sets |pixel_count| words at |pixels| to opaque black.
void ClearFrame(uint32_t* pixels, size_t pixel_count);

// trunc(byte x |factor|) computed exactly (not from a rounded double
// product), for |factor| in [0, 1): 10 x 0.7 gives 6, because the double
// nearest 0.7 lies just below it.
uint8_t ExactTruncatedProduct(uint8_t byte, double factor);

// Fades |pixel_count| words in place: red, green and blue are multiplied by
// 0.7, 0.8 and 0.96 when |force| > 0, otherwise (also for NaN) by 0.96, 0.8
// and 0.7, each exact product truncated; alpha becomes 0xFF.
void FadeFrameExact(uint32_t* pixels, size_t pixel_count, float force);

}  // namespace particle_pp

#endif  // PARTICLE_PREVIOUS_FRAME_H_

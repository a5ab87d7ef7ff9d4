// The portable scalar kernel: one step of the particle field in double
// precision, drawn into a plain pixel block.
#ifndef PARTICLE_SCALAR_KERNEL_H_
#define PARTICLE_SCALAR_KERNEL_H_

#include <cstdint>
#include <vector>

namespace particle_pp {

// Advances every particle of |particles| once around the point (|x|, |y|)
// jittered by up to 16 pixels, pulled with |force| (negative pushes), and
// draws the frame into |pixels|: |width| x |height| words, rows |width|
// words apart, not owned. The previous frame is faded when |keep_trails|,
// else cleared. Returns 1.0 after a step; returns 0.0 without drawing a
// random number or touching anything when there is no store, no pixel
// memory or an empty size.
double ScalarUpdateAndDraw(std::vector<float>* particles, uint32_t* pixels,
                           int32_t width, int32_t height, float x, float y,
                           float force, bool keep_trails);

}  // namespace particle_pp

#endif  // PARTICLE_SCALAR_KERNEL_H_

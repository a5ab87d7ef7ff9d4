// One particle's step in double precision: pull toward the centre, swirl,
// move, wrap, draw one pixel and store the damped state. Shared by the
// scalar kernel and the SSE2 kernel's remainder path.
#ifndef PARTICLE_PARTICLE_STEP_H_
#define PARTICLE_PARTICLE_STEP_H_

#include <cstddef>
#include <cstdint>

#include "particle/particle_store.h"
#include "particle/previous_frame.h"

namespace particle_pp {

// The pixel column (or row) of position |pos| in a view |size| pixels wide:
// |pos| truncated toward zero, then |size| - 1 when that is |size| or more
// and 0 when it is negative. Positions that no integer can hold (far out of
// the view, infinite) clamp the same way; NaN gives 0. |size_real| is |size|
// in |Real|.
template <typename Real>
inline int32_t PixelCoordinate(Real pos, int32_t size, Real size_real) {
  if (!(pos >= Real(0))) return 0;
  if (pos >= size_real) return size - 1;
  // pos < size_real <= 2^31 here, so the conversion is defined.
  const int32_t coordinate = static_cast<int32_t>(pos);
  return coordinate < size ? coordinate : size - 1;
}

// The opaque word that draws the particle at |record|.
inline uint32_t ParticleColour(const float* record) {
  return kOpaqueBlack |
         static_cast<uint32_t>(static_cast<int32_t>(record[kFieldRed])) << 16 |
         static_cast<uint32_t>(static_cast<int32_t>(record[kFieldGreen])) << 8 |
         static_cast<uint32_t>(static_cast<int32_t>(record[kFieldBlue]));
}

// The frame a step draws into: |width| x |height| words, rows |width| words
// apart. Both sizes are positive. When |line_marks| is not null (a private
// frame of a threaded step), the line of 16 words a particle draws in is
// marked with 1 there.
struct StepView {
  uint32_t* pixels;
  int32_t width;
  int32_t height;
  double width_real;
  double height_real;
  uint8_t* line_marks;
};

// Advances the particle at |record| around the centre (|cx|, |cy|) with
// |force|, all in double precision; the pixel comes from the unrounded new
// position, the store keeps its float rounding.
inline void StepParticleInDouble(float* record, double cx, double cy,
                                 double force, const StepView& view) {
  const double x = record[kFieldX];
  const double y = record[kFieldY];
  const double dx = cx - x;
  const double dy = cy - y;
  const double d2 = dx * dx + dy * dy;
  const double f = d2 == 0.0 ? 0.0 : force / d2;
  const double ax = dx * f;
  const double ay = dy * f;
  const double swirl = record[kFieldSwirl];
  const double nvx = record[kFieldVx] + (ax - swirl * ay);
  const double nvy = record[kFieldVy] + (ay + swirl * ax);
  double nx = x + nvx;
  double ny = y + nvy;
  // One correction each way: a particle far outside comes back over the
  // following steps.
  if (nx >= view.width_real) nx -= view.width_real;
  if (nx < 0.0) nx += view.width_real;
  if (ny >= view.height_real) ny -= view.height_real;
  if (ny < 0.0) ny += view.height_real;
  const int32_t px = PixelCoordinate(nx, view.width, view.width_real);
  const int32_t py = PixelCoordinate(ny, view.height, view.height_real);
  const size_t index =
      static_cast<size_t>(py) * static_cast<size_t>(view.width) +
      static_cast<size_t>(px);
  view.pixels[index] = ParticleColour(record);
  if (view.line_marks != nullptr) view.line_marks[index / 16] = 1;
  record[kFieldX] = static_cast<float>(nx);
  record[kFieldY] = static_cast<float>(ny);
  // The velocity is damped after it has moved the particle.
  record[kFieldVx] = static_cast<float>(0.96 * nvx);
  record[kFieldVy] = static_cast<float>(0.96 * nvy);
}

// Steps the |count| particles from |records| on, in index order, with
// StepParticleInDouble. Every kernel and every thread steps its
// double-precision particles through this one compiled function, so that
// even NaN results (whose sign depends on the operand order the compiler
// picks) have the same bits whichever kernel or thread count ran them.
void StepParticlesInDouble(float* records, size_t count, double cx, double cy,
                           double force, const StepView& view);

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_STEP_H_

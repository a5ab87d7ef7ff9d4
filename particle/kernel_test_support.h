// Test helpers for the kernels: both kernels behind one function type, a
// plain reference of one particle's step in double and in single precision,
// and a hash of a store and a frame.
#ifndef PARTICLE_KERNEL_TEST_SUPPORT_H_
#define PARTICLE_KERNEL_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"

namespace particle_pp {
namespace testing {

using KernelFunction = double (*)(std::vector<float>*, uint32_t*, int32_t,
                                  int32_t, float, float, float, bool);
struct Kernel {
  std::string name;
  KernelFunction step;
};
inline const Kernel kKernels[] = {{"scalar", ScalarUpdateAndDraw},
                                  {"sse2", SSE2UpdateAndDraw}};

// The new state of one particle and the pixel it is drawn at.
struct ReferenceResult {
  float x, y, vx, vy;
  int32_t column, row;
};

inline int32_t ReferenceClamp(long long coordinate, int32_t size) {
  if (coordinate >= size) return size - 1;
  if (coordinate < 0) return 0;
  return static_cast<int32_t>(coordinate);
}

// The step written out plainly in |Real| precision (finite, moderate values
// only), with the centre, force and sizes already in |Real|.
template <typename Real>
ReferenceResult ReferenceStep(const float* p, Real cx, Real cy, Real force,
                              int32_t width, int32_t height) {
  const Real w = static_cast<Real>(width);
  const Real h = static_cast<Real>(height);
  const Real x = p[0], y = p[1], vx = p[2], vy = p[3], swirl = p[7];
  const Real dx = cx - x;
  const Real dy = cy - y;
  const Real d2 = dx * dx + dy * dy;
  const Real f = d2 == 0 ? Real(0) : force / d2;
  const Real ax = dx * f;
  const Real ay = f * dy;
  const Real nvx = (ax - swirl * ay) + vx;
  const Real nvy = (swirl * ax + ay) + vy;
  Real nx = x + nvx;
  Real ny = y + nvy;
  if (nx >= w) nx -= w;
  if (nx < 0) nx += w;
  if (ny >= h) ny -= h;
  if (ny < 0) ny += h;
  ReferenceResult r;
  r.column = ReferenceClamp(static_cast<long long>(nx), width);
  r.row = ReferenceClamp(static_cast<long long>(ny), height);
  r.x = static_cast<float>(nx);
  r.y = static_cast<float>(ny);
  r.vx = static_cast<float>(nvx * static_cast<Real>(0.96));
  r.vy = static_cast<float>(nvy * static_cast<Real>(0.96));
  return r;
}

// FNV-1a over the bytes of the store, then of the frame.
inline uint64_t HashOf(const std::vector<float>& store,
                       const std::vector<uint32_t>& frame) {
  uint64_t hash = 14695981039346656037ULL;
  auto add = [&hash](const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ULL;
    }
  };
  add(store.data(), store.size() * sizeof(float));
  add(frame.data(), frame.size() * sizeof(uint32_t));
  return hash;
}

inline bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace testing
}  // namespace particle_pp

#endif  // PARTICLE_KERNEL_TEST_SUPPORT_H_

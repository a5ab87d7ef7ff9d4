// The SSE2 kernel's group step sixteen particles at a time with AVX-512F:
// the same single-precision operations as the four-wide path, lane for
// lane, so the bits are the same. Compiled for the baseline processor; only
// the functions marked with the AVX-512 target use its instructions, and
// they are called only after a processor check. No fused multiply-add is
// enabled.
// GCC 12 reports its own AVX-512 intrinsics' deliberately undefined
// starting values as possibly uninitialised; they are overwritten whole.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/vector_step.h"

#define VESK_AVX512 __attribute__((target("avx512f")))

namespace particle_pp {
namespace {

// Records are prefetched this many floats (8 KiB) ahead of the group being
// stepped: the hardware's own prefetch does not run far enough ahead of a
// loop this long, and the step waited for memory half of its time.
constexpr int kPrefetchFloats = 2048;

// Transposes the 4 x 4 floats within each 128-bit quarter of r[0..3]: row
// k becomes column k, quarter by quarter.
VESK_AVX512 inline void TransposeQuarters(__m512* r) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
  const __m512 t1 = _mm512_unpacklo_ps(r[2], r[3]);
  const __m512 t2 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
  r[0] = _mm512_shuffle_ps(t0, t1, 0x44);
  r[1] = _mm512_shuffle_ps(t0, t1, 0xEE);
  r[2] = _mm512_shuffle_ps(t2, t3, 0x44);
  r[3] = _mm512_shuffle_ps(t2, t3, 0xEE);
}

// Loads four floats from each of |p|, |p| + 32, |p| + 64 and |p| + 96 (the
// same half of records 4 apart) into the quarters of one vector. The store
// is only 16-byte aligned, so records are read in 16-byte pieces: wider
// loads would straddle cache lines.
VESK_AVX512 inline __m512 LoadQuarters(const float* p) {
  constexpr int kApart = 4 * kFloatsPerParticle;
  __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(p));
  v = _mm512_insertf32x4(v, _mm_loadu_ps(p + kApart), 1);
  v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 2 * kApart), 2);
  return _mm512_insertf32x4(v, _mm_loadu_ps(p + 3 * kApart), 3);
}

// One wrap correction each way, as the four-wide path does it: the masked
// size (zero elsewhere) is subtracted, so untouched lanes keep their bits.
VESK_AVX512 inline __m512 Wrap(__m512 pos, __m512 size, __m512 negated_size) {
  pos = _mm512_sub_ps(
      pos, _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(pos, size, _CMP_GE_OS), size));
  return _mm512_sub_ps(
      pos, _mm512_maskz_mov_ps(
               _mm512_cmp_ps_mask(pos, _mm512_setzero_ps(), _CMP_LT_OS),
               negated_size));
}

struct Constants {
  __m512 cx, cy, force, width, height, negated_width, negated_height;
  __m512 last_column, last_row, damping;
  __m512i row_words;
};

// The pixels of one group of this width.
using LanePixels = GroupPixels<16>;

// Steps one group of sixteen. With |kPackedIndex| the pixels are not
// written but left in |deferred| for the caller to write in order;
// otherwise they are written at once.
template <bool kPackedIndex>
VESK_AVX512 inline void StepGroupOfSixteen(float* records, const Constants& k,
                                           PixelSink sink, size_t width,
                                           LanePixels* deferred) {
  for (int line = 0; line < 8; ++line) {
    _mm_prefetch(reinterpret_cast<const char*>(records + kPrefetchFloats +
                                               16 * line),
                 _MM_HINT_T0);
  }
  // Vector k holds the first (or second) half of records k, k + 4, k + 8
  // and k + 12; the transposes turn them into one vector per field, lane j
  // being record j.
  __m512 position[4];
  __m512 colour_swirl[4];
  for (int i = 0; i < 4; ++i) {
    position[i] = LoadQuarters(records + i * kFloatsPerParticle);
    colour_swirl[i] = LoadQuarters(records + i * kFloatsPerParticle + 4);
  }
  TransposeQuarters(position);
  TransposeQuarters(colour_swirl);
  const __m512 x = position[0], y = position[1];
  const __m512 vx = position[2], vy = position[3];
  const __m512 swirl = colour_swirl[3];

  const __m512 zero = _mm512_setzero_ps();
  const __m512 dx = _mm512_sub_ps(k.cx, x);
  const __m512 dy = _mm512_sub_ps(k.cy, y);
  const __m512 d2 = _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy));
  // Not-equal is unordered, as in SSE2: a NaN distance keeps its NaN pull;
  // a zero distance gets +0.
  const __m512 f = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(d2, zero, _CMP_NEQ_UQ),
                                       _mm512_div_ps(k.force, d2));
  const __m512 ax = _mm512_mul_ps(dx, f);
  const __m512 ay = _mm512_mul_ps(f, dy);
  const __m512 nvx =
      _mm512_add_ps(_mm512_sub_ps(ax, _mm512_mul_ps(swirl, ay)), vx);
  const __m512 nvy =
      _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(swirl, ax), ay), vy);
  const __m512 nx = Wrap(_mm512_add_ps(x, nvx), k.width, k.negated_width);
  const __m512 ny = Wrap(_mm512_add_ps(y, nvy), k.height, k.negated_height);

  // max() and min() take the second operand where the first is NaN, as the
  // SSE2 forms do: NaN positions land on 0.
  const __m512i columns = _mm512_cvttps_epi32(
      _mm512_min_ps(_mm512_max_ps(nx, zero), k.last_column));
  const __m512i rows = _mm512_cvttps_epi32(
      _mm512_min_ps(_mm512_max_ps(ny, zero), k.last_row));
  const __m512i colour = _mm512_or_si512(
      _mm512_or_si512(
          _mm512_slli_epi32(_mm512_cvttps_epi32(colour_swirl[0]), 16),
          _mm512_slli_epi32(_mm512_cvttps_epi32(colour_swirl[1]), 8)),
      _mm512_or_si512(_mm512_cvttps_epi32(colour_swirl[2]),
                      _mm512_set1_epi32(static_cast<int32_t>(kOpaqueBlack))));
  if (kPackedIndex) {
    // Both sizes are below 2^15, so row x width + column fits 32 bits.
    _mm512_store_si512(deferred->colours, colour);
    _mm512_store_si512(deferred->indices,
                       _mm512_add_epi32(_mm512_mullo_epi32(rows, k.row_words),
                                        columns));
  } else {
    alignas(64) uint32_t colours[16];
    _mm512_store_si512(colours, colour);
    alignas(64) int32_t column_values[16];
    alignas(64) int32_t row_values[16];
    _mm512_store_si512(column_values, columns);
    _mm512_store_si512(row_values, rows);
    for (int lane = 0; lane < 16; ++lane) {
      const size_t index = static_cast<size_t>(row_values[lane]) * width +
                           static_cast<size_t>(column_values[lane]);
      WritePixel(sink, index, colours[lane]);
    }
  }

  // The first halves of the records go back, 16 bytes each.
  position[0] = nx;
  position[1] = ny;
  position[2] = _mm512_mul_ps(nvx, k.damping);
  position[3] = _mm512_mul_ps(nvy, k.damping);
  TransposeQuarters(position);
  for (int i = 0; i < 4; ++i) {
    float* first = records + i * kFloatsPerParticle;
    constexpr int kApart = 4 * kFloatsPerParticle;
    _mm_storeu_ps(first, _mm512_castps512_ps128(position[i]));
    _mm_storeu_ps(first + kApart, _mm512_extractf32x4_ps(position[i], 1));
    _mm_storeu_ps(first + 2 * kApart, _mm512_extractf32x4_ps(position[i], 2));
    _mm_storeu_ps(first + 3 * kApart, _mm512_extractf32x4_ps(position[i], 3));
  }
}

VESK_AVX512 void StepGroupsOfSixteen(float* records, size_t group_count,
                                     const GroupStepInput& input,
                                     PixelSink sink) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const Constants constants{_mm512_set1_ps(input.cx),
                            _mm512_set1_ps(input.cy),
                            _mm512_set1_ps(input.force),
                            _mm512_set1_ps(static_cast<float>(width)),
                            _mm512_set1_ps(static_cast<float>(height)),
                            _mm512_set1_ps(-static_cast<float>(width)),
                            _mm512_set1_ps(-static_cast<float>(height)),
                            _mm512_set1_ps(LastPixelLimit(width)),
                            _mm512_set1_ps(LastPixelLimit(height)),
                            _mm512_set1_ps(0.96f),
                            _mm512_set1_epi32(width)};
  const size_t row_words = static_cast<size_t>(width);
  const size_t step = 16 * kFloatsPerParticle;
  if (width <= kMaxPackedIndexSize && height <= kMaxPackedIndexSize) {
    // A ring of three: group g's pixels are computed, group g - 1's
    // prefetched and group g - 2's written, so writes keep index order.
    LanePixels ring[3];
    for (size_t g = 0; g < group_count; ++g, records += step) {
      StepGroupOfSixteen<true>(records, constants, sink, row_words,
                               &ring[g % 3]);
      if (g >= 1) PrefetchPixels(ring[(g - 1) % 3], sink);
      if (g >= 2) WritePixels(ring[(g - 2) % 3], sink);
    }
    if (group_count >= 2) WritePixels(ring[(group_count - 2) % 3], sink);
    if (group_count >= 1) WritePixels(ring[(group_count - 1) % 3], sink);
  } else {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfSixteen<false>(records, constants, sink, row_words, nullptr);
  }
}

}  // namespace

// One compiled copy serves the single-threaded step and every thread: the
// marks are a run-time choice, so the arithmetic is the same machine code
// (and gives the same bits, NaNs included) whoever calls it.
void StepGroupsAVX512(float* records, size_t group_count,
                      const GroupStepInput& input, PixelSink sink) {
  StepGroupsOfSixteen(records, group_count, input, sink);
}

}  // namespace particle_pp

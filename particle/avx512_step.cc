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

// Register k holds records 2k and 2k + 1 in its two halves. Transposing
// each half as an 8 x 8 block gives one vector per field whose lane l < 8
// is record 2l and lane 8 + l record 2l + 1; transposing again restores
// the records.
VESK_AVX512 inline void TransposeHalves(__m512* r) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
  const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
  const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]);
  const __m512 t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]);
  const __m512 t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 s0 = _mm512_shuffle_ps(t0, t2, 0x44);
  const __m512 s1 = _mm512_shuffle_ps(t0, t2, 0xEE);
  const __m512 s2 = _mm512_shuffle_ps(t1, t3, 0x44);
  const __m512 s3 = _mm512_shuffle_ps(t1, t3, 0xEE);
  const __m512 s4 = _mm512_shuffle_ps(t4, t6, 0x44);
  const __m512 s5 = _mm512_shuffle_ps(t4, t6, 0xEE);
  const __m512 s6 = _mm512_shuffle_ps(t5, t7, 0x44);
  const __m512 s7 = _mm512_shuffle_ps(t5, t7, 0xEE);
  // Within each half: the low quarters of a and b, or their high quarters.
  const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10,
                                        11, 24, 25, 26, 27);
  const __m512i high = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13,
                                         14, 15, 28, 29, 30, 31);
  r[0] = _mm512_permutex2var_ps(s0, low, s4);
  r[1] = _mm512_permutex2var_ps(s1, low, s5);
  r[2] = _mm512_permutex2var_ps(s2, low, s6);
  r[3] = _mm512_permutex2var_ps(s3, low, s7);
  r[4] = _mm512_permutex2var_ps(s0, high, s4);
  r[5] = _mm512_permutex2var_ps(s1, high, s5);
  r[6] = _mm512_permutex2var_ps(s2, high, s6);
  r[7] = _mm512_permutex2var_ps(s3, high, s7);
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

// Record 2l is in lane l, record 2l + 1 in lane 8 + l.
constexpr int kLaneOfRecord[16] = {0, 8,  1, 9,  2, 10, 3, 11,
                                   4, 12, 5, 13, 6, 14, 7, 15};

template <bool kPackedIndex, bool kMarkLines>
VESK_AVX512 inline void StepGroupOfSixteen(float* records, const Constants& k,
                                           PixelSink sink, size_t width) {
  __m512 r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = _mm512_loadu_ps(records + 2 * i * kFloatsPerParticle);
  TransposeHalves(r);
  const __m512 x = r[kFieldX], y = r[kFieldY];
  const __m512 vx = r[kFieldVx], vy = r[kFieldVy];
  const __m512 swirl = r[kFieldSwirl];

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
      _mm512_or_si512(_mm512_slli_epi32(_mm512_cvttps_epi32(r[kFieldRed]), 16),
                      _mm512_slli_epi32(_mm512_cvttps_epi32(r[kFieldGreen]), 8)),
      _mm512_or_si512(_mm512_cvttps_epi32(r[kFieldBlue]),
                      _mm512_set1_epi32(static_cast<int32_t>(kOpaqueBlack))));
  alignas(64) uint32_t colours[16];
  _mm512_store_si512(colours, colour);
  uint32_t* pixels = sink.pixels;
  if (kPackedIndex) {
    // Both sizes are below 2^15, so row x width + column fits 32 bits.
    alignas(64) uint32_t indices[16];
    _mm512_store_si512(indices, _mm512_add_epi32(
                                    _mm512_mullo_epi32(rows, k.row_words),
                                    columns));
    for (int i = 0; i < 16; ++i) {
      const int lane = kLaneOfRecord[i];
      pixels[indices[lane]] = colours[lane];
      if (kMarkLines) sink.line_marks[indices[lane] / kWordsPerLine] = 1;
    }
  } else {
    alignas(64) int32_t column_values[16];
    alignas(64) int32_t row_values[16];
    _mm512_store_si512(column_values, columns);
    _mm512_store_si512(row_values, rows);
    for (int i = 0; i < 16; ++i) {
      const int lane = kLaneOfRecord[i];
      const size_t index = static_cast<size_t>(row_values[lane]) * width +
                           static_cast<size_t>(column_values[lane]);
      pixels[index] = colours[lane];
      if (kMarkLines) sink.line_marks[index / kWordsPerLine] = 1;
    }
  }

  // Whole records go back; the colour and swirl fields keep their bits.
  r[kFieldX] = nx;
  r[kFieldY] = ny;
  r[kFieldVx] = _mm512_mul_ps(nvx, k.damping);
  r[kFieldVy] = _mm512_mul_ps(nvy, k.damping);
  TransposeHalves(r);
  for (int i = 0; i < 8; ++i)
    _mm512_storeu_ps(records + 2 * i * kFloatsPerParticle, r[i]);
}

template <bool kMarkLines>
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
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfSixteen<true, kMarkLines>(records, constants, sink, row_words);
  } else {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfSixteen<false, kMarkLines>(records, constants, sink,
                                            row_words);
  }
}

}  // namespace

void StepGroupsAVX512(float* records, size_t group_count,
                      const GroupStepInput& input, PixelSink sink) {
  if (sink.line_marks != nullptr) {
    StepGroupsOfSixteen<true>(records, group_count, input, sink);
  } else {
    StepGroupsOfSixteen<false>(records, group_count, input, sink);
  }
}

}  // namespace particle_pp

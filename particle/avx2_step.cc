// The SSE2 kernel's group step eight particles at a time with AVX2: the same
// single-precision operations as the four-wide path, lane for lane, so the
// bits are the same. Compiled for the baseline processor; only the functions
// marked with the AVX2 target use AVX2 instructions, and they are called
// only after a processor check. No fused multiply-add is enabled.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/vector_step.h"

#define VESK_AVX2 __attribute__((target("avx2")))

namespace particle_pp {
namespace {

// Transposes the 8 x 8 floats in |r|: row k becomes column k. Applied to
// eight records it yields one vector per field, and back again.
VESK_AVX2 inline void Transpose8(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// One wrap correction each way, as the four-wide path does it: the masked
// size (or negated size) is subtracted, so untouched lanes keep their bits.
VESK_AVX2 inline __m256 Wrap(__m256 pos, __m256 size, __m256 negated_size) {
  const __m256 zero = _mm256_setzero_ps();
  pos = _mm256_sub_ps(pos, _mm256_and_ps(_mm256_cmp_ps(pos, size, _CMP_GE_OS),
                                         size));
  return _mm256_sub_ps(
      pos, _mm256_and_ps(_mm256_cmp_ps(pos, zero, _CMP_LT_OS), negated_size));
}

struct Constants {
  __m256 cx, cy, force, width, height, negated_width, negated_height;
  __m256 last_column, last_row, damping;
  __m256i index_weights;
};

template <bool kPackedIndex, bool kMarkLines>
VESK_AVX2 inline void StepGroupOfEight(float* records, const Constants& k,
                                       PixelSink sink, size_t width) {
  __m256 r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = _mm256_loadu_ps(records + i * kFloatsPerParticle);
  Transpose8(r);
  const __m256 x = r[kFieldX], y = r[kFieldY];
  const __m256 vx = r[kFieldVx], vy = r[kFieldVy];
  const __m256 swirl = r[kFieldSwirl];

  const __m256 zero = _mm256_setzero_ps();
  const __m256 dx = _mm256_sub_ps(k.cx, x);
  const __m256 dy = _mm256_sub_ps(k.cy, y);
  const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
  // Not-equal is unordered, as in SSE2: a NaN distance keeps its NaN pull.
  const __m256 f = _mm256_and_ps(_mm256_cmp_ps(d2, zero, _CMP_NEQ_UQ),
                                 _mm256_div_ps(k.force, d2));
  const __m256 ax = _mm256_mul_ps(dx, f);
  const __m256 ay = _mm256_mul_ps(f, dy);
  const __m256 nvx =
      _mm256_add_ps(_mm256_sub_ps(ax, _mm256_mul_ps(swirl, ay)), vx);
  const __m256 nvy =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(swirl, ax), ay), vy);
  const __m256 nx = Wrap(_mm256_add_ps(x, nvx), k.width, k.negated_width);
  const __m256 ny = Wrap(_mm256_add_ps(y, nvy), k.height, k.negated_height);

  const __m256i columns = _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_max_ps(nx, zero), k.last_column));
  const __m256i rows = _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_max_ps(ny, zero), k.last_row));
  const __m256i colour = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(r[kFieldRed]), 16),
                      _mm256_slli_epi32(_mm256_cvttps_epi32(r[kFieldGreen]), 8)),
      _mm256_or_si256(_mm256_cvttps_epi32(r[kFieldBlue]),
                      _mm256_set1_epi32(static_cast<int32_t>(kOpaqueBlack))));
  alignas(32) uint32_t colours[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(colours), colour);
  uint32_t* pixels = sink.pixels;
  if (kPackedIndex) {
    alignas(32) uint32_t indices[8];
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(indices),
        _mm256_madd_epi16(_mm256_or_si256(_mm256_slli_epi32(rows, 16), columns),
                          k.index_weights));
    for (int lane = 0; lane < 8; ++lane) {
      pixels[indices[lane]] = colours[lane];
      if (kMarkLines) sink.line_marks[indices[lane] / kWordsPerLine] = 1;
    }
  } else {
    alignas(32) int32_t column_values[8];
    alignas(32) int32_t row_values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(column_values), columns);
    _mm256_store_si256(reinterpret_cast<__m256i*>(row_values), rows);
    for (int lane = 0; lane < 8; ++lane) {
      const size_t index = static_cast<size_t>(row_values[lane]) * width +
                           static_cast<size_t>(column_values[lane]);
      pixels[index] = colours[lane];
      if (kMarkLines) sink.line_marks[index / kWordsPerLine] = 1;
    }
  }

  // Whole records go back; the colour and swirl fields keep their bits.
  r[kFieldX] = nx;
  r[kFieldY] = ny;
  r[kFieldVx] = _mm256_mul_ps(nvx, k.damping);
  r[kFieldVy] = _mm256_mul_ps(nvy, k.damping);
  Transpose8(r);
  for (int i = 0; i < 8; ++i)
    _mm256_storeu_ps(records + i * kFloatsPerParticle, r[i]);
}

template <bool kMarkLines>
VESK_AVX2 void StepGroupsOfEight(float* records, size_t group_count,
                                 const GroupStepInput& input, PixelSink sink) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const Constants constants{
      _mm256_set1_ps(input.cx),
      _mm256_set1_ps(input.cy),
      _mm256_set1_ps(input.force),
      _mm256_set1_ps(static_cast<float>(width)),
      _mm256_set1_ps(static_cast<float>(height)),
      _mm256_set1_ps(-static_cast<float>(width)),
      _mm256_set1_ps(-static_cast<float>(height)),
      _mm256_set1_ps(LastPixelLimit(width)),
      _mm256_set1_ps(LastPixelLimit(height)),
      _mm256_set1_ps(0.96f),
      _mm256_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(width) << 16) | 1u))};
  const size_t row_words = static_cast<size_t>(width);
  const size_t step = 8 * kFloatsPerParticle;
  if (width <= kMaxPackedIndexSize && height <= kMaxPackedIndexSize) {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfEight<true, kMarkLines>(records, constants, sink, row_words);
  } else {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfEight<false, kMarkLines>(records, constants, sink, row_words);
  }
}

}  // namespace

void StepGroupsAVX2(float* records, size_t group_count,
                    const GroupStepInput& input, PixelSink sink) {
  if (sink.line_marks != nullptr) {
    StepGroupsOfEight<true>(records, group_count, input, sink);
  } else {
    StepGroupsOfEight<false>(records, group_count, input, sink);
  }
}

}  // namespace particle_pp

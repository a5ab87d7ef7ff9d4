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

// Records are prefetched this many floats (8 KiB) ahead of the group being
// stepped: the hardware's own prefetch does not run far enough ahead of a
// loop this long, and the step waited for memory half of its time.
constexpr int kPrefetchFloats = 2048;

// Transposes the 4 x 4 floats within each 128-bit half of r[0..3]: row k
// becomes column k, half by half.
VESK_AVX2 inline void TransposeQuarters(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  r[0] = _mm256_shuffle_ps(t0, t1, 0x44);
  r[1] = _mm256_shuffle_ps(t0, t1, 0xEE);
  r[2] = _mm256_shuffle_ps(t2, t3, 0x44);
  r[3] = _mm256_shuffle_ps(t2, t3, 0xEE);
}

// Loads four floats at |low| and four at |high| into one vector. The store
// is only 16-byte aligned, so records are read in 16-byte pieces: a
// 32-byte load would straddle cache lines for every other record.
VESK_AVX2 inline __m256 LoadHalves(const float* low, const float* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)),
                              _mm_loadu_ps(high), 1);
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

// Stores the eight lanes of |v| at |to| as two 16-byte halves: the lane
// reads that follow are forwarded from these stores, which a 32-byte store
// does not allow on every processor.
VESK_AVX2 inline void StoreLanes(uint32_t* to, __m256i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(v));
  _mm_store_si128(reinterpret_cast<__m128i*>(to + 4),
                  _mm256_extracti128_si256(v, 1));
}

struct Constants {
  __m256 cx, cy, force, width, height, negated_width, negated_height;
  __m256 last_column, last_row, damping;
  __m256i index_weights;
};

// The pixels of one group of this width.
using LanePixels = GroupPixels<8>;

// Steps one group of eight. With |kPackedIndex| the pixels are not written
// but left in |deferred| for the caller to write in order; otherwise they
// are written at once.
template <bool kPackedIndex>
VESK_AVX2 inline void StepGroupOfEight(float* records, const Constants& k,
                                       PixelSink sink, size_t width,
                                       LanePixels* deferred) {
  for (int line = 0; line < 4; ++line) {
    _mm_prefetch(reinterpret_cast<const char*>(records + kPrefetchFloats +
                                               16 * line),
                 _MM_HINT_T0);
  }
  // Vector k holds the first (or second) half of records k and k + 4; the
  // transposes turn them into one vector per field, lane j being record j.
  __m256 position[4];
  __m256 colour_swirl[4];
  for (int i = 0; i < 4; ++i) {
    const float* low = records + i * kFloatsPerParticle;
    const float* high = records + (i + 4) * kFloatsPerParticle;
    position[i] = LoadHalves(low, high);
    colour_swirl[i] = LoadHalves(low + 4, high + 4);
  }
  TransposeQuarters(position);
  TransposeQuarters(colour_swirl);
  const __m256 x = position[0], y = position[1];
  const __m256 vx = position[2], vy = position[3];
  const __m256 swirl = colour_swirl[3];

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
      _mm256_or_si256(
          _mm256_slli_epi32(_mm256_cvttps_epi32(colour_swirl[0]), 16),
          _mm256_slli_epi32(_mm256_cvttps_epi32(colour_swirl[1]), 8)),
      _mm256_or_si256(_mm256_cvttps_epi32(colour_swirl[2]),
                      _mm256_set1_epi32(static_cast<int32_t>(kOpaqueBlack))));
  if (kPackedIndex) {
    StoreLanes(deferred->colours, colour);
    StoreLanes(deferred->indices,
               _mm256_madd_epi16(
                   _mm256_or_si256(_mm256_slli_epi32(rows, 16), columns),
                   k.index_weights));
  } else {
    alignas(32) uint32_t colours[8];
    StoreLanes(colours, colour);
    alignas(32) int32_t column_values[8];
    alignas(32) int32_t row_values[8];
    StoreLanes(reinterpret_cast<uint32_t*>(column_values), columns);
    StoreLanes(reinterpret_cast<uint32_t*>(row_values), rows);
    for (int lane = 0; lane < 8; ++lane) {
      const size_t index = static_cast<size_t>(row_values[lane]) * width +
                           static_cast<size_t>(column_values[lane]);
      WritePixel(sink, index, colours[lane]);
    }
  }

  // The first halves of the records go back, 16 bytes each.
  position[0] = nx;
  position[1] = ny;
  position[2] = _mm256_mul_ps(nvx, k.damping);
  position[3] = _mm256_mul_ps(nvy, k.damping);
  TransposeQuarters(position);
  for (int i = 0; i < 4; ++i) {
    _mm_storeu_ps(records + i * kFloatsPerParticle,
                  _mm256_castps256_ps128(position[i]));
    _mm_storeu_ps(records + (i + 4) * kFloatsPerParticle,
                  _mm256_extractf128_ps(position[i], 1));
  }
}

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
    // A ring of three: group g's pixels are computed, group g - 1's
    // prefetched and group g - 2's written, so writes keep index order.
    LanePixels ring[3];
    for (size_t g = 0; g < group_count; ++g, records += step) {
      StepGroupOfEight<true>(records, constants, sink, row_words,
                             &ring[g % 3]);
      if (g >= 1) PrefetchPixels(ring[(g - 1) % 3], sink);
      if (g >= 2) WritePixels(ring[(g - 2) % 3], sink);
    }
    if (group_count >= 2) WritePixels(ring[(group_count - 2) % 3], sink);
    if (group_count >= 1) WritePixels(ring[(group_count - 1) % 3], sink);
  } else {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfEight<false>(records, constants, sink, row_words, nullptr);
  }
}

}  // namespace

// One compiled copy serves the single-threaded step and every thread: the
// marks are a run-time choice, so the arithmetic is the same machine code
// (and gives the same bits, NaNs included) whoever calls it.
void StepGroupsAVX2(float* records, size_t group_count,
                    const GroupStepInput& input, PixelSink sink) {
  StepGroupsOfEight(records, group_count, input, sink);
}

}  // namespace particle_pp

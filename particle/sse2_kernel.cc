// The SSE2 kernel: the single-precision fade, the four-wide path over groups
// of four particles and the double-precision remainder path. The only file
// of the application that uses SSE2 intrinsics.
#include "particle/sse2_kernel.h"

#include <emmintrin.h>

#include <cmath>

#include "particle/particle_step.h"
#include "particle/previous_frame.h"
#include "particle/unit_random.h"
#include "particle/vector_step.h"

namespace particle_pp {
namespace {

// Records are prefetched this many floats (8 KiB) ahead of the group being
// stepped: the hardware's own prefetch does not run far enough ahead of a
// loop this long, and the step waited for memory half of its time.
constexpr int kPrefetchFloats = 2048;

// For every byte b, trunc(float(b x f)) with f the single-precision fade
// factor (0.7f, 0.8f, 0.96f) equals floor(b x the decimal factor): where
// that product is a whole number the float product rounds onto it. So it
// also equals (b x K) >> 16 for these K, whose K / 65536 lies just above
// the decimal factor, too little above to reach the next integer for any
// b < 256. The 16-bit multiply gives the same bytes as the float multiply
// at a fraction of the work; the tests check all 256 values of each factor
// against the float formula. The alpha lane gets 0 and is replaced by 0xFF.
constexpr uint16_t kFade07 = 45876;
constexpr uint16_t kFade08 = 52429;
constexpr uint16_t kFade096 = 62915;

inline __m128i FadeFourPixels(__m128i words, __m128i factors, __m128i alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(words, zero), factors);
  const __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(words, zero), factors);
  return _mm_or_si128(_mm_packus_epi16(low, high), alpha);
}

// One wrap correction each way against |size|, lane by lane. Subtracting
// the masked size (or the masked negated size) leaves untouched lanes
// exactly as they were, -0.0 included, and x - (-size) is exactly
// x + size.
inline __m128 Wrap(__m128 pos, __m128 size, __m128 negated_size) {
  const __m128 zero = _mm_setzero_ps();
  pos = _mm_sub_ps(pos, _mm_and_ps(_mm_cmpge_ps(pos, size), size));
  return _mm_sub_ps(pos, _mm_and_ps(_mm_cmplt_ps(pos, zero), negated_size));
}

// The values every group of a step shares.
struct GroupConstants {
  __m128 cx, cy, force, width, height, negated_width, negated_height;
  __m128 last_column, last_row, damping;
  // Each 32-bit lane holds the 16-bit pair (1, width): multiplied and summed
  // with (column, row) it gives the word index.
  __m128i index_weights;
};

// The pixels of one group of this width.
using LanePixels = GroupPixels<4>;

// Groups computed before their pixels are written.
constexpr size_t kPixelRing = 4;

// Steps the four particles at |records| (32 floats): fields gathered into
// lanes by transposing the records, arithmetic four-wide in single
// precision. With |kPackedIndex| (a view of at most kMaxPackedIndexSize in
// both directions) the pixels are left in |deferred| for the caller to
// write in order; otherwise they are written lane by lane at once, so that
// a later particle still overwrites an earlier one.
template <bool kPackedIndex>
inline void StepGroupOfFour(float* records, const GroupConstants& k,
                            PixelSink sink, size_t width,
                            LanePixels* deferred) {
  for (int line = 0; line < 2; ++line) {
    _mm_prefetch(reinterpret_cast<const char*>(records + kPrefetchFloats +
                                               16 * line),
                 _MM_HINT_T0);
  }
  __m128 x = _mm_loadu_ps(records);
  __m128 y = _mm_loadu_ps(records + kFloatsPerParticle);
  __m128 vx = _mm_loadu_ps(records + 2 * kFloatsPerParticle);
  __m128 vy = _mm_loadu_ps(records + 3 * kFloatsPerParticle);
  _MM_TRANSPOSE4_PS(x, y, vx, vy);
  // The second halves of the records (red, green, blue, swirl) transpose
  // into one vector per field.
  __m128 red = _mm_loadu_ps(records + kFieldRed);
  __m128 green = _mm_loadu_ps(records + kFloatsPerParticle + kFieldRed);
  __m128 blue = _mm_loadu_ps(records + 2 * kFloatsPerParticle + kFieldRed);
  __m128 swirl = _mm_loadu_ps(records + 3 * kFloatsPerParticle + kFieldRed);
  _MM_TRANSPOSE4_PS(red, green, blue, swirl);

  const __m128 dx = _mm_sub_ps(k.cx, x);
  const __m128 dy = _mm_sub_ps(k.cy, y);
  const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
  // A particle on the centre gets no pull instead of an infinite one.
  const __m128 f =
      _mm_and_ps(_mm_cmpneq_ps(d2, _mm_setzero_ps()), _mm_div_ps(k.force, d2));
  const __m128 ax = _mm_mul_ps(dx, f);
  const __m128 ay = _mm_mul_ps(f, dy);
  const __m128 nvx = _mm_add_ps(_mm_sub_ps(ax, _mm_mul_ps(swirl, ay)), vx);
  const __m128 nvy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(swirl, ax), ay), vy);
  __m128 nx = Wrap(_mm_add_ps(x, nvx), k.width, k.negated_width);
  __m128 ny = Wrap(_mm_add_ps(y, nvy), k.height, k.negated_height);

  // Truncation of the clamped position equals truncation followed by the
  // clamp; max() puts NaN lanes (second operand) at 0.
  const __m128i columns = _mm_cvttps_epi32(
      _mm_min_ps(_mm_max_ps(nx, _mm_setzero_ps()), k.last_column));
  const __m128i rows = _mm_cvttps_epi32(
      _mm_min_ps(_mm_max_ps(ny, _mm_setzero_ps()), k.last_row));
  const __m128i colour = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(_mm_cvttps_epi32(red), 16),
                   _mm_slli_epi32(_mm_cvttps_epi32(green), 8)),
      _mm_or_si128(_mm_cvttps_epi32(blue),
                   _mm_set1_epi32(static_cast<int32_t>(kOpaqueBlack))));
  if (kPackedIndex) {
    _mm_store_si128(reinterpret_cast<__m128i*>(deferred->colours), colour);
    _mm_store_si128(
        reinterpret_cast<__m128i*>(deferred->indices),
        _mm_madd_epi16(_mm_or_si128(_mm_slli_epi32(rows, 16), columns),
                       k.index_weights));
  } else {
    alignas(16) uint32_t colours[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(colours), colour);
    alignas(16) int32_t column_values[4];
    alignas(16) int32_t row_values[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(column_values), columns);
    _mm_store_si128(reinterpret_cast<__m128i*>(row_values), rows);
    for (int lane = 0; lane < 4; ++lane) {
      const size_t index = static_cast<size_t>(row_values[lane]) * width +
                           static_cast<size_t>(column_values[lane]);
      WritePixel(sink, index, colours[lane]);
    }
  }

  __m128 dvx = _mm_mul_ps(nvx, k.damping);
  __m128 dvy = _mm_mul_ps(nvy, k.damping);
  _MM_TRANSPOSE4_PS(nx, ny, dvx, dvy);
  _mm_storeu_ps(records, nx);
  _mm_storeu_ps(records + kFloatsPerParticle, ny);
  _mm_storeu_ps(records + 2 * kFloatsPerParticle, dvx);
  _mm_storeu_ps(records + 3 * kFloatsPerParticle, dvy);
}

}  // namespace

// One compiled copy serves the kernel and every thread: the marks are a
// run-time choice, so the arithmetic is the same machine code (and gives
// the same bits, NaNs included) whoever calls it.
void StepGroupsSSE2(float* records, size_t group_count,
                    const GroupStepInput& input, PixelSink sink) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const GroupConstants constants{
      _mm_set1_ps(input.cx),
      _mm_set1_ps(input.cy),
      _mm_set1_ps(input.force),
      _mm_set1_ps(static_cast<float>(width)),
      _mm_set1_ps(static_cast<float>(height)),
      _mm_set1_ps(-static_cast<float>(width)),
      _mm_set1_ps(-static_cast<float>(height)),
      _mm_set1_ps(LastPixelLimit(width)),
      _mm_set1_ps(LastPixelLimit(height)),
      _mm_set1_ps(0.96f),
      _mm_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(width) << 16) | 1u))};
  const size_t row_words = static_cast<size_t>(width);
  const size_t step = 4 * kFloatsPerParticle;
  if (width <= kMaxPackedIndexSize && height <= kMaxPackedIndexSize) {
    // A ring: group g's pixel lines are prefetched as soon as it is
    // computed and written kPixelRing - 1 groups later, in index order.
    LanePixels ring[kPixelRing];
    for (size_t g = 0; g < group_count; ++g, records += step) {
      StepGroupOfFour<true>(records, constants, sink, row_words,
                            &ring[g % kPixelRing]);
      PrefetchPixels(ring[g % kPixelRing], sink);
      if (g + 1 >= kPixelRing)
        WritePixels(ring[(g + 1 - kPixelRing) % kPixelRing], sink);
    }
    const size_t first_unwritten =
        group_count >= kPixelRing - 1 ? group_count - (kPixelRing - 1) : 0;
    for (size_t g = first_unwritten; g < group_count; ++g)
      WritePixels(ring[g % kPixelRing], sink);
  } else {
    for (size_t g = 0; g < group_count; ++g, records += step)
      StepGroupOfFour<false>(records, constants, sink, row_words, nullptr);
  }
}

float LastPixelLimit(int32_t size) {
  float limit = static_cast<float>(size - 1);
  if (static_cast<double>(limit) > static_cast<double>(size - 1))
    limit = std::nextafter(limit, 0.0f);
  return limit;
}

size_t FourWideParticleCount(size_t count) {
  return count == 0 ? 0 : (count - 1) / 4 * 4;
}

void FadeFrameSSE2(uint32_t* pixels, size_t pixel_count, float force) {
  // 16-bit lanes in memory order: blue, green, red, alpha of two pixels.
  const uint16_t red = force > 0.0f ? kFade07 : kFade096;
  const uint16_t blue = force > 0.0f ? kFade096 : kFade07;
  const __m128i factors = _mm_setr_epi16(
      static_cast<int16_t>(blue), static_cast<int16_t>(kFade08),
      static_cast<int16_t>(red), 0, static_cast<int16_t>(blue),
      static_cast<int16_t>(kFade08), static_cast<int16_t>(red), 0);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(kOpaqueBlack));
  size_t i = 0;
  for (; i + 8 <= pixel_count; i += 8) {
    __m128i* block = reinterpret_cast<__m128i*>(pixels + i);
    const __m128i first = _mm_loadu_si128(block);
    const __m128i second = _mm_loadu_si128(block + 1);
    _mm_storeu_si128(block, FadeFourPixels(first, factors, alpha));
    _mm_storeu_si128(block + 1, FadeFourPixels(second, factors, alpha));
  }
  for (; i < pixel_count; ++i) {
    const __m128i word = _mm_cvtsi32_si128(static_cast<int32_t>(pixels[i]));
    pixels[i] = static_cast<uint32_t>(
        _mm_cvtsi128_si32(FadeFourPixels(word, factors, alpha)));
  }
}

double SSE2UpdateAndDraw(std::vector<float>* particles, uint32_t* pixels,
                         int32_t width, int32_t height, float x, float y,
                         float force, bool keep_trails) {
  if (particles == nullptr || pixels == nullptr || width <= 0 || height <= 0)
    return 0.0;
  // The jitter draws come first; the centre is then rounded to float and
  // both paths use the rounded values.
  const float cx = static_cast<float>(x + 16.0 * DrawUnit());
  const float cy = static_cast<float>(y + 16.0 * DrawUnit());
  const size_t pixel_count =
      static_cast<size_t>(width) * static_cast<size_t>(height);
  if (keep_trails) {
    FadeFrameSSE2(pixels, pixel_count, force);
  } else {
    ClearFrame(pixels, pixel_count);
  }

  const size_t count = ParticleCount(*particles);
  const size_t four_wide = FourWideParticleCount(count);
  float* record = particles->data();
  StepGroupsSSE2(record, four_wide / 4, GroupStepInput{cx, cy, force, width, height},
                 PixelSink{pixels, nullptr});
  record += four_wide * kFloatsPerParticle;

  const StepView view{pixels, width, height, static_cast<double>(width),
                      static_cast<double>(height), nullptr};
  StepParticlesInDouble(record, count - four_wide, cx, cy, force, view);
  return 1.0;
}

}  // namespace particle_pp

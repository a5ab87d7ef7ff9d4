// The single-precision group step of the SSE2 kernel at each vector width:
// groups of 4 (SSE2), 8 (AVX2) or 16 (AVX-512) particles, every lane
// computed with the same single-precision operations in the same order, so
// all widths give the same bits. Also where a step's pixels go.
#ifndef PARTICLE_VECTOR_STEP_H_
#define PARTICLE_VECTOR_STEP_H_

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace particle_pp {

// The vector widths a step can run at, in particles per group.
enum class VectorWidth : int { kSSE2 = 4, kAVX2 = 8, kAVX512 = 16 };

// Pixel words are grouped in lines of this many for the marks of a private
// frame (one cache line of words).
constexpr size_t kWordsPerLine = 16;

// Where the particles of a step draw: |pixels| is the frame (or a private
// frame); when |line_marks| is not null, every line a particle draws in is
// marked with 1 there (line k covers words 16k to 16k + 15).
struct PixelSink {
  uint32_t* pixels;
  uint8_t* line_marks;
};

// Writes one particle's pixel into |sink|, marking its line.
inline void WritePixel(PixelSink sink, size_t index, uint32_t colour) {
  sink.pixels[index] = colour;
  if (sink.line_marks != nullptr) sink.line_marks[index / kWordsPerLine] = 1;
}

// The pixels of one group of |kLanes| particles, kept for writing some
// groups later.
template <int kLanes>
struct GroupPixels {
  alignas(4 * kLanes) uint32_t indices[kLanes];
  alignas(4 * kLanes) uint32_t colours[kLanes];
};

// Writes the pixels of |group| in lane (that is, index) order.
template <int kLanes>
inline void WritePixels(const GroupPixels<kLanes>& group, PixelSink sink) {
  for (int lane = 0; lane < kLanes; ++lane) {
    WritePixel(sink, group.indices[lane], group.colours[lane]);
  }
}

// Asks for the pixel lines of |group| ahead of their writes: a frame does
// not fit the second-level cache, and a write that waits for its line
// stalls the loop.
template <int kLanes>
inline void PrefetchPixels(const GroupPixels<kLanes>& group, PixelSink sink) {
  for (int lane = 0; lane < kLanes; ++lane) {
    _mm_prefetch(reinterpret_cast<const char*>(sink.pixels +
                                               group.indices[lane]),
                 _MM_HINT_T0);
  }
}

// What every group of one step shares.
struct GroupStepInput {
  float cx;
  float cy;
  float force;
  int32_t width;
  int32_t height;
};

// Steps |group_count| groups of four particles from |records| on (32
// floats per group) as the SSE2 kernel's four-wide path does, drawing each
// particle in index order.
void StepGroupsSSE2(float* records, size_t group_count,
                    const GroupStepInput& input, PixelSink sink);
// The same results, eight particles per group (64 floats); needs AVX2.
void StepGroupsAVX2(float* records, size_t group_count,
                    const GroupStepInput& input, PixelSink sink);
// The same results, sixteen particles per group (128 floats); needs
// AVX-512F.
void StepGroupsAVX512(float* records, size_t group_count,
                      const GroupStepInput& input, PixelSink sink);

// The largest float not above size - 1: the clamp limit of a pixel
// coordinate. It equals size - 1 for every size up to 2^24.
float LastPixelLimit(int32_t size);

// Views up to this size in both directions let the group steps form word
// indices from 16-bit columns and rows.
constexpr int32_t kMaxPackedIndexSize = 32767;

}  // namespace particle_pp

#endif  // PARTICLE_VECTOR_STEP_H_

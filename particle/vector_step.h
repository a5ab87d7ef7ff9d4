// The single-precision group step of the SSE2 kernel at each vector width:
// groups of 4 (SSE2), 8 (AVX2) or 16 (AVX-512) particles, every lane
// computed with the same single-precision operations in the same order, so
// all widths give the same bits. Also where a step's pixels go.
#ifndef PARTICLE_VECTOR_STEP_H_
#define PARTICLE_VECTOR_STEP_H_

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

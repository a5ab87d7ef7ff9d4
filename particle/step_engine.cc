// StepEngine: the step phase (chunks of particles into private frames) and
// the merge phase (bands of the frame: fade, then the private frames in
// chunk order).
#include "particle/step_engine.h"

#include <emmintrin.h>

#include <algorithm>
#include <new>

#include "particle/particle_step.h"
#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "particle/unit_random.h"
#include "platform/runtime.h"

namespace particle_pp {
namespace {

// Chunk starts are multiples of this, so that every group of the widest
// path lies inside one chunk.
constexpr size_t kChunkAlignment = 16;
// The merge prepares and overlays this many lines at a time: 4 KiB of the
// frame, which stays in the first-level cache meanwhile.
constexpr size_t kLinesPerBlock = 64;

int ClampThreads(int threads) {
  return std::max(1, std::min(threads, kMaxStepThreads));
}

// The start of part |index| of |parts| of [0, total), rounded down to
// |alignment|; part |parts| starts at |total|.
size_t PartStart(size_t total, int index, int parts, size_t alignment) {
  if (index >= parts) return total;
  const uint64_t start = static_cast<uint64_t>(total) *
                         static_cast<uint64_t>(index) /
                         static_cast<uint64_t>(parts);
  return static_cast<size_t>(start) / alignment * alignment;
}

// Lays the non-zero words of |from| over |to| and zeroes them in |from|.
inline void OverlayWords(uint32_t* to, uint32_t* from, size_t word_count) {
  if (word_count == kWordsPerLine) {
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < kWordsPerLine; i += 4) {
      __m128i* source = reinterpret_cast<__m128i*>(from + i);
      __m128i* target = reinterpret_cast<__m128i*>(to + i);
      const __m128i drawn = _mm_loadu_si128(source);
      const __m128i undrawn = _mm_cmpeq_epi32(drawn, zero);
      _mm_storeu_si128(
          target, _mm_or_si128(_mm_and_si128(undrawn, _mm_loadu_si128(target)),
                               drawn));
      _mm_storeu_si128(source, zero);
    }
    return;
  }
  for (size_t i = 0; i < word_count; ++i) {
    if (from[i] != 0) {
      to[i] = from[i];
      from[i] = 0;
    }
  }
}

}  // namespace

int DefaultStepThreads() {
  return ClampThreads(vesk::Runtime().processor_count());
}

StepEngine::StepEngine(int threads, VectorWidth width,
                       size_t private_frame_budget)
    : pool_(ClampThreads(threads)),
      width_(width),
      private_frame_budget_(private_frame_budget) {}

double StepEngine::Step(StepKernel kernel, std::vector<float>* particles,
                        uint32_t* pixels, int32_t width, int32_t height,
                        float x, float y, float force, bool keep_trails) {
  if (particles == nullptr || pixels == nullptr || width <= 0 || height <= 0)
    return 0.0;
  const bool single = threads() == 1;
  if (single && kernel == StepKernel::kScalar) {
    return ScalarUpdateAndDraw(particles, pixels, width, height, x, y, force,
                               keep_trails);
  }
  if (single && width_ == VectorWidth::kSSE2) {
    return SSE2UpdateAndDraw(particles, pixels, width, height, x, y, force,
                             keep_trails);
  }
  Job& job = job_;
  job.kernel = kernel;
  // The jitter draws come first, on this thread, as in the kernels; the
  // SSE2 kernel uses the centre rounded to float. (Kept in float members:
  // GCC 12's vectoriser drops the rounding from a double -> float -> double
  // round trip of two neighbouring members.)
  job.cx = x + 16.0 * DrawUnit();
  job.cy = y + 16.0 * DrawUnit();
  job.cx_single = static_cast<float>(job.cx);
  job.cy_single = static_cast<float>(job.cy);
  job.records = particles->data();
  job.count = ParticleCount(*particles);
  job.four_wide =
      kernel == StepKernel::kSSE2 ? FourWideParticleCount(job.count) : 0;
  job.pixels = pixels;
  job.pixel_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  job.width = width;
  job.height = height;
  job.force = force;
  job.keep_trails = keep_trails;

  if (single || job.count < min_particles_for_threads_ ||
      !EnsurePrivateFrames(job.pixel_count)) {
    // One thread (the wider groups), too few particles to share out, or no
    // memory for two private frames: prepare the frame, then draw straight
    // into it in index order.
    if (keep_trails) {
      if (kernel == StepKernel::kSSE2) {
        FadeFrameSSE2(pixels, job.pixel_count, force);
      } else {
        FadeFrameExact(pixels, job.pixel_count, force);
      }
    } else {
      ClearFrame(pixels, job.pixel_count);
    }
    StepRange(0, job.count, PixelSink{pixels, nullptr});
    return 1.0;
  }
  pool_.Run(&StepEngine::StepPhase, this);
  pool_.Run(&StepEngine::MergePhase, this);
  return 1.0;
}

// static
void StepEngine::StepPhase(void* context, int participant) {
  StepEngine* engine = static_cast<StepEngine*>(context);
  const int parts = engine->chunks_;
  if (participant >= parts) return;
  const size_t count = engine->job_.count;
  const size_t begin = PartStart(count, participant, parts, kChunkAlignment);
  const size_t end = PartStart(count, participant + 1, parts, kChunkAlignment);
  engine->StepRange(
      begin, end,
      PixelSink{engine->private_frames_[participant].data(),
                engine->line_marks_[participant].data()});
}

// static
void StepEngine::MergePhase(void* context, int participant) {
  StepEngine* engine = static_cast<StepEngine*>(context);
  const int parts = engine->threads();
  const size_t lines =
      (engine->job_.pixel_count + kWordsPerLine - 1) / kWordsPerLine;
  engine->MergeLines(PartStart(lines, participant, parts, 1),
                     PartStart(lines, participant + 1, parts, 1));
}

void StepEngine::StepRange(size_t begin, size_t end, PixelSink sink) const {
  const Job& job = job_;
  const StepView view{sink.pixels,
                      job.width,
                      job.height,
                      static_cast<double>(job.width),
                      static_cast<double>(job.height),
                      sink.line_marks};
  size_t i = begin;
  if (job.kernel == StepKernel::kSSE2) {
    // The groups: chunk starts are multiples of 16 and the four-wide count
    // a multiple of 4, so whole groups of four fill [begin, wide_end).
    const size_t wide_end = std::max(begin, std::min(end, job.four_wide));
    const GroupStepInput input{job.cx_single, job.cy_single, job.force,
                               job.width, job.height};
    if (width_ == VectorWidth::kAVX512) {
      const size_t groups = (wide_end - i) / 16;
      StepGroupsAVX512(job.records + i * kFloatsPerParticle, groups, input,
                       sink);
      i += groups * 16;
    }
    if (width_ == VectorWidth::kAVX512 || width_ == VectorWidth::kAVX2) {
      const size_t groups = (wide_end - i) / 8;
      StepGroupsAVX2(job.records + i * kFloatsPerParticle, groups, input,
                     sink);
      i += groups * 8;
    }
    const size_t groups = (wide_end - i) / 4;
    StepGroupsSSE2(job.records + i * kFloatsPerParticle, groups, input, sink);
    i += groups * 4;
  }
  // The scalar kernel's particles, or the SSE2 kernel's remainder, in double
  // precision.
  const bool single = job.kernel == StepKernel::kSSE2;
  const double cx = single ? static_cast<double>(job.cx_single) : job.cx;
  const double cy = single ? static_cast<double>(job.cy_single) : job.cy;
  if (i < end) {
    StepParticlesInDouble(job.records + i * kFloatsPerParticle, end - i, cx,
                          cy, job.force, view);
  }
}

void StepEngine::MergeLines(size_t first_line, size_t end_line) {
  const Job& job = job_;
  const int parts = chunks_;
  for (size_t block = first_line; block < end_line; block += kLinesPerBlock) {
    const size_t block_end = std::min(end_line, block + kLinesPerBlock);
    const size_t first_word = block * kWordsPerLine;
    const size_t end_word = std::min(job.pixel_count, block_end * kWordsPerLine);
    uint32_t* words = job.pixels + first_word;
    const size_t word_count = end_word - first_word;
    if (!job.keep_trails) {
      ClearFrame(words, word_count);
    } else if (job.kernel == StepKernel::kSSE2) {
      FadeFrameSSE2(words, word_count, job.force);
    } else {
      FadeFrameExact(words, word_count, job.force);
    }
    for (int part = 0; part < parts; ++part) {
      uint8_t* marks = line_marks_[part].data();
      uint32_t* drawn = private_frames_[part].data();
      for (size_t line = block; line < block_end; ++line) {
        if (marks[line] == 0) continue;
        marks[line] = 0;
        const size_t word = line * kWordsPerLine;
        OverlayWords(job.pixels + word, drawn + word,
                     std::min(kWordsPerLine, job.pixel_count - word));
      }
    }
  }
}

bool StepEngine::EnsurePrivateFrames(size_t pixel_count) {
  if (pixel_count == private_words_ && chunks_ > 1) return true;
  const size_t lines = (pixel_count + kWordsPerLine - 1) / kWordsPerLine;
  private_frames_.clear();
  line_marks_.clear();
  private_words_ = 0;
  chunks_ = 0;
  const size_t frame_bytes = pixel_count * sizeof(uint32_t) + lines;
  const size_t affordable = private_frame_budget_ / frame_bytes;
  const int chunks = static_cast<int>(
      std::min(affordable, static_cast<size_t>(threads())));
  // One chunk is the single-threaded path, which needs no private frame.
  if (chunks < 2) return false;
  try {
    private_frames_.resize(chunks);
    line_marks_.resize(chunks);
    for (int part = 0; part < chunks; ++part) {
      private_frames_[part].assign(pixel_count, 0u);
      line_marks_[part].assign(lines, 0);
    }
  } catch (const std::bad_alloc&) {
    private_frames_.clear();
    line_marks_.clear();
    return false;
  }
  private_words_ = pixel_count;
  chunks_ = chunks;
  return true;
}

}  // namespace particle_pp

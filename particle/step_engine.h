// StepEngine: one step of the scalar or the SSE2 kernel spread over a pool
// of threads, the SSE2 kernel's groups at a chosen vector width, with
// results bit for bit those of the single-threaded kernels.
//
// The particles are split into one contiguous chunk per thread (fewer for
// views whose private frames would exceed the budget). Each chunk's thread
// steps its chunk in index order and draws into a private frame of its own,
// marking the 16-word lines it touched. Then each thread takes a band of the
// frame: it fades (or clears) the band and lays over it the marked lines of
// every private frame in chunk order, non-zero words only (every drawn word
// is opaque, so never zero), clearing the private words as it goes. A pixel
// hit by several particles thus ends with the colour of the highest-index
// particle, as in the single-threaded kernels, and the fade happens in the
// same pass as the overlay.
#ifndef PARTICLE_STEP_ENGINE_H_
#define PARTICLE_STEP_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "particle/vector_step.h"
#include "particle/worker_pool.h"

namespace particle_pp {

enum class StepKernel { kScalar, kSSE2 };

// The most threads a step uses, whatever is asked for.
constexpr int kMaxStepThreads = 32;

// The most memory the private frames of one engine may take: large views
// get fewer chunks (drawing threads) than the pool has threads.
constexpr size_t kPrivateFrameBudget = size_t{128} << 20;

class StepEngine {
 public:
  // A pool of |threads| participants (clamped to 1 ... kMaxStepThreads;
  // fewer when the runtime refuses a thread) running the SSE2 kernel's
  // groups at |width|, which must be supported by the processor. The
  // private frames take at most |private_frame_budget| bytes.
  StepEngine(int threads, VectorWidth width,
             size_t private_frame_budget = kPrivateFrameBudget);
  StepEngine(const StepEngine&) = delete;
  StepEngine& operator=(const StepEngine&) = delete;

  int threads() const { return pool_.participants(); }

  // Steps of fewer than |count| particles run on the calling thread alone
  // (at the engine's vector width): waking every thread and merging their
  // private frames would cost more processor time than it saves. 0 (the
  // default) threads every step.
  void set_min_particles_for_threads(size_t count) {
    min_particles_for_threads_ = count;
  }
  VectorWidth vector_width() const { return width_; }

  // One step of |kernel|, with the contract and the results of
  // ScalarUpdateAndDraw or SSE2UpdateAndDraw. Every thread has finished
  // when it returns.
  double Step(StepKernel kernel, std::vector<float>* particles,
              uint32_t* pixels, int32_t width, int32_t height, float x,
              float y, float force, bool keep_trails);

 private:
  // What the phases of the current step share.
  struct Job {
    StepKernel kernel;
    float* records;
    size_t count;
    size_t four_wide;
    uint32_t* pixels;
    size_t pixel_count;
    int32_t width;
    int32_t height;
    // The jittered centre; the SSE2 kernel's is rounded to float.
    double cx;
    double cy;
    float cx_single;
    float cy_single;
    float force;
    bool keep_trails;
  };

  static void StepPhase(void* engine, int participant);
  static void MergePhase(void* engine, int participant);
  // Steps particles [begin, end) of the job, drawing into |sink|.
  void StepRange(size_t begin, size_t end, PixelSink sink) const;
  // Prepares and overlays lines [first_line, end_line) of the frame.
  void MergeLines(size_t first_line, size_t end_line);
  // Private frames and marks for |pixel_count| words; false when the memory
  // cannot be had.
  bool EnsurePrivateFrames(size_t pixel_count);

  WorkerPool pool_;
  VectorWidth width_;
  size_t private_frame_budget_;
  size_t min_particles_for_threads_ = 0;
  Job job_{};
  size_t private_words_ = 0;
  // The number of chunks, one private frame each: the pool's threads, or
  // fewer where the budget does not hold that many frames.
  int chunks_ = 0;
  std::vector<std::vector<uint32_t>> private_frames_;
  std::vector<std::vector<uint8_t>> line_marks_;
};

// The number of threads a step uses by default: the processors the module
// may run on, at most kMaxStepThreads.
int DefaultStepThreads();

}  // namespace particle_pp

#endif  // PARTICLE_STEP_ENGINE_H_

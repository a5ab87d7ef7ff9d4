// Measures the particle kernels against memory floors taken in the same run:
// single-thread copy bandwidth over a large array (the floor of a particle
// pass: 32 bytes read and 16 written per particle) and a minimal
// read-modify-write pass over the frame (the floor of a fade). Prints a
// table of ratios; then the threaded step (StepEngine, all threads, the
// widest vectors) at 1M, 4M and 16M particles against a threaded store
// floor (the same threads reading 32 and writing 16 bytes per particle);
// and, last, one machine-readable summary line. An optional argument sets
// the thread count (default: the processors this process may use).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "particle/particle_store.h"
#include "particle/previous_frame.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "particle/step_engine.h"
#include "particle/vector_support.h"
#include "particle/worker_pool.h"
#include "platform/random.h"

namespace {

// Times are this process's processor time, not wall-clock time: on a
// machine shared with other work, time spent descheduled is not counted.
using CpuTime = std::clock_t;
CpuTime CpuNow() { return std::clock(); }

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr size_t kPixelCount = static_cast<size_t>(kWidth) * kHeight;
constexpr double kParticleBytes = 32.0 + 16.0;

// Keeps results alive so that the compiler cannot drop the measured work.
volatile uint64_t sink;

double SecondsSince(CpuTime start) {
  return static_cast<double>(CpuNow() - start) / CLOCKS_PER_SEC;
}

// Runs |body| repeatedly for at least |min_seconds| (and |min_runs| times)
// and returns the fastest run in seconds.
template <typename Body>
double FastestRun(Body body, double min_seconds, int min_runs) {
  double best = 1e30;
  const CpuTime begin = CpuNow();
  for (int run = 0; run < min_runs || SecondsSince(begin) < min_seconds;
       ++run) {
    const CpuTime start = CpuNow();
    body();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

// Bytes moved per nanosecond (read plus written) by memcpy over two arrays
// far larger than the caches.
double CopyBandwidth() {
  const size_t bytes = size_t{128} << 20;
  std::vector<unsigned char> from(bytes, 1);
  std::vector<unsigned char> to(bytes, 2);
  const double seconds = FastestRun(
      [&] {
        std::memcpy(to.data(), from.data(), bytes);
        sink = sink + to[bytes / 3];
      },
      1.0, 5);
  return 2.0 * static_cast<double>(bytes) / (seconds * 1e9);
}

// The cheapest pass that reads and writes every word of the frame.
void ReadModifyWrite(std::vector<uint32_t>* frame) {
  uint64_t* words = reinterpret_cast<uint64_t*>(frame->data());
  const size_t count = frame->size() / 2;
  for (size_t i = 0; i < count; ++i) words[i] |= 0xFF000000FF000000ULL;
  sink = sink + words[count / 2];
}

// Nanoseconds per pixel of the fastest run of each pass over the frame.
struct FrameTimes {
  double floor_ns;
  double scalar_fade_ns;
  double sse2_fade_ns;
};

// The floor and both fades are timed in alternation, so that all three see
// the same conditions, for at least half a second.
FrameTimes FastestFramePasses(std::vector<uint32_t>* frame) {
  double best[3] = {1e30, 1e30, 1e30};
  const CpuTime begin = CpuNow();
  for (int round = 0; round < 50 || SecondsSince(begin) < 0.5; ++round) {
    CpuTime start = CpuNow();
    ReadModifyWrite(frame);
    best[0] = std::min(best[0], SecondsSince(start));
    start = CpuNow();
    particle_pp::FadeFrameExact(frame->data(), frame->size(), 1.0f);
    best[1] = std::min(best[1], SecondsSince(start));
    start = CpuNow();
    particle_pp::FadeFrameSSE2(frame->data(), frame->size(), 1.0f);
    best[2] = std::min(best[2], SecondsSince(start));
  }
  const double pixels = static_cast<double>(frame->size());
  return {best[0] * 1e9 / pixels, best[1] * 1e9 / pixels,
          best[2] * 1e9 / pixels};
}

using KernelFunction = double (*)(std::vector<float>*, uint32_t*, int32_t,
                                  int32_t, float, float, float, bool);

// Fastest seconds of each part of a step with trails on.
struct StepTimes {
  double scalar_step;
  double scalar_fade;
  double sse2_step;
  double sse2_fade;
};

void KeepFastest(double* best, CpuTime start) {
  *best = std::min(*best, SecondsSince(start));
}

// Both kernels run on copies of the same starting store and are timed in
// alternation, each step next to a fade of its own kind, so that all four
// see the same conditions; other work on the machine only ever adds time,
// so the fastest of many rounds is kept.
StepTimes FastestSteps(std::vector<float>* scalar_store,
                       std::vector<float>* sse2_store,
                       std::vector<uint32_t>* frame, int rounds) {
  StepTimes best{1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    CpuTime start = CpuNow();
    particle_pp::FadeFrameExact(frame->data(), frame->size(), 10.0f);
    KeepFastest(&best.scalar_fade, start);
    start = CpuNow();
    particle_pp::ScalarUpdateAndDraw(scalar_store, frame->data(), kWidth,
                                     kHeight, 400.0f, 300.0f, 10.0f, true);
    KeepFastest(&best.scalar_step, start);
    start = CpuNow();
    particle_pp::FadeFrameSSE2(frame->data(), frame->size(), 10.0f);
    KeepFastest(&best.sse2_fade, start);
    start = CpuNow();
    particle_pp::SSE2UpdateAndDraw(sse2_store, frame->data(), kWidth, kHeight,
                                   400.0f, 300.0f, 10.0f, true);
    KeepFastest(&best.sse2_step, start);
  }
  return best;
}

// Threaded runs are timed in wall-clock time: processor time would add up
// the threads.
double WallSeconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The least a step can do to memory: each participant reads the 32 bytes
// of every particle of its chunk and writes 16 of them back.
struct FloorJob {
  float* records;
  size_t count;
  int parts;
};

void FloorShare(void* context, int participant) {
  const FloorJob* job = static_cast<const FloorJob*>(context);
  const size_t begin = job->count * participant / job->parts;
  const size_t end = job->count * (participant + 1) / job->parts;
  float* r = job->records + begin * 8;
  for (size_t i = begin; i < end; ++i, r += 8) {
    r[0] += r[4];
    r[1] += r[5];
    r[2] += r[6];
    r[3] += r[7];
  }
}

// Wall-clock seconds of one run of |body|.
template <typename Body>
double WallRun(Body body) {
  const double start = WallSeconds();
  body();
  return WallSeconds() - start;
}

// Threaded step against the threaded floor at 1M, 4M and 16M particles.
struct ThreadedResults {
  double step_ms_1m = 0.0;
  double floor_ratio_4m = 0.0;
  // The particle count whose floor step fits one 60 Hz frame, from the 4M
  // row (large enough to leave the caches, small enough to run anywhere).
  double floor_count_60 = 0.0;
};

ThreadedResults RunThreaded(int threads, std::vector<uint32_t>* frame) {
  ThreadedResults results;
  const particle_pp::VectorWidth width = particle_pp::BestVectorWidth();
  particle_pp::StepEngine engine(threads, width);
  particle_pp::WorkerPool floor_pool(engine.threads());
  std::printf(
      "\nthreaded step: %d threads, %s groups, SSE2 kernel, view %dx%d, "
      "trails on (fade included)\n",
      engine.threads(), particle_pp::VectorWidthName(width), kWidth, kHeight);
  std::printf("%9s %10s %10s %8s %16s\n", "particles", "step ms",
              "floor ms", "x floor", "floor fits 60 Hz");
  const int32_t kCounts[] = {1000000, 4000000, 16000000};
  for (int32_t count : kCounts) {
    vesk::SetRandState(1);
    std::unique_ptr<std::vector<float>> store =
        particle_pp::NewParticleStore(count);
    if (!store) {
      std::printf("%9d  (store refused)\n", count);
      continue;
    }
    FloorJob floor_job{store->data(), static_cast<size_t>(count),
                       floor_pool.participants()};
    auto step = [&] {
      engine.Step(particle_pp::StepKernel::kSSE2, store.get(), frame->data(),
                  kWidth, kHeight, 400.0f, 300.0f, 10.0f, true);
    };
    auto floor = [&] { floor_pool.Run(FloorShare, &floor_job); };
    // Alternated rounds, so that both see the same conditions.
    double best_step = 1e30, best_floor = 1e30;
    const double begin = WallSeconds();
    step();
    for (int round = 0; round < 10 || WallSeconds() - begin < 1.5; ++round) {
      best_step = std::min(best_step, WallRun(step));
      best_floor = std::min(best_floor, WallRun(floor));
    }
    const double floor_ns = best_floor * 1e9 / count;
    const double fits_60hz = (1.0 / 60.0) * 1e9 / floor_ns;
    std::printf("%9d %10.3f %10.3f %8.2f %14.1fM\n", count, best_step * 1e3,
                best_floor * 1e3, best_step / best_floor, fits_60hz / 1e6);
    if (count == 1000000) results.step_ms_1m = best_step * 1e3;
    if (count == 4000000) {
      results.floor_ratio_4m = best_step / best_floor;
      results.floor_count_60 = fits_60hz;
    }
  }
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = particle_pp::DefaultStepThreads();
  if (argc > 1) threads = std::max(1, std::atoi(argv[1]));
  const char* flavour = sizeof(void*) == 8 ? "x86-64" : "i386";
  std::printf("particle kernel benchmark (%s), view %dx%d, trails on\n",
              flavour, kWidth, kHeight);

  const double bandwidth = CopyBandwidth();
  const double particle_floor_ns = kParticleBytes / bandwidth;
  std::printf("copy bandwidth (read+write, 128 MiB): %.2f GB/s\n", bandwidth);
  std::printf("particle floor (32 B read + 16 B written): %.3f ns/particle\n",
              particle_floor_ns);

  std::vector<uint32_t> frame(kPixelCount, 0xFF808080u);
  const FrameTimes frame_times = FastestFramePasses(&frame);
  const double pixel_floor_ns = frame_times.floor_ns;
  const double scalar_fade_ns = frame_times.scalar_fade_ns;
  const double sse2_fade_ns = frame_times.sse2_fade_ns;
  std::printf("read-modify-write floor: %.4f ns/pixel\n", pixel_floor_ns);
  std::printf("fade scalar: %.4f ns/pixel (%.2fx floor)\n", scalar_fade_ns,
              scalar_fade_ns / pixel_floor_ns);
  std::printf("fade sse2:   %.4f ns/pixel (%.2fx floor)\n", sse2_fade_ns,
              sse2_fade_ns / pixel_floor_ns);

  std::printf(
      "\nparticle pass = step minus that kernel's fade, per particle\n");
  std::printf("%9s %12s %8s %12s %8s %9s\n", "particles", "scalar ns",
              "x floor", "sse2 ns", "x floor", "speed-up");
  const int32_t kCounts[] = {10000, 100000, 1000000, 4000000};
  double speedup_1m = 0.0;
  double sse2_ratio_1m = 0.0;
  for (int32_t count : kCounts) {
    vesk::SetRandState(1);
    std::unique_ptr<std::vector<float>> scalar_store =
        particle_pp::NewParticleStore(count);
    if (!scalar_store) {
      std::printf("%9d  (store refused)\n", count);
      continue;
    }
    std::vector<float> sse2_store = *scalar_store;
    // Enough rounds for about a second of work, judged from one untimed
    // step of each kernel, which also warms the caches.
    const CpuTime probe = CpuNow();
    particle_pp::ScalarUpdateAndDraw(scalar_store.get(), frame.data(), kWidth,
                                     kHeight, 400.0f, 300.0f, 10.0f, true);
    particle_pp::SSE2UpdateAndDraw(&sse2_store, frame.data(), kWidth, kHeight,
                                   400.0f, 300.0f, 10.0f, true);
    const int rounds = std::max(
        8, std::min(2000, static_cast<int>(1.0 / SecondsSince(probe))));
    const StepTimes times =
        FastestSteps(scalar_store.get(), &sse2_store, &frame, rounds);
    const double scalar_ns =
        (times.scalar_step - times.scalar_fade) * 1e9 / count;
    const double sse2_ns = (times.sse2_step - times.sse2_fade) * 1e9 / count;
    const double speedup = scalar_ns / sse2_ns;
    std::printf("%9d %12.3f %8.2f %12.3f %8.2f %9.2f\n", count, scalar_ns,
                scalar_ns / particle_floor_ns, sse2_ns,
                sse2_ns / particle_floor_ns, speedup);
    if (count == 1000000) {
      speedup_1m = speedup;
      sse2_ratio_1m = sse2_ns / particle_floor_ns;
    }
  }
  const ThreadedResults threaded = RunThreaded(threads, &frame);
  std::printf(
      "summary sse2_speedup_1m=%.2f sse2_floor_ratio_1m=%.2f "
      "sse2_fade_floor_ratio=%.2f scalar_fade_floor_ratio=%.2f "
      "step_ms_1m_threads=%.3f step_floor_ratio_4m=%.2f "
      "floor_count_60=%.0f\n",
      speedup_1m, sse2_ratio_1m, sse2_fade_ns / pixel_floor_ns,
      scalar_fade_ns / pixel_floor_ns, threaded.step_ms_1m,
      threaded.floor_ratio_4m, threaded.floor_count_60);
  return 0;
}

// Measures the whole frame path of the headless host with the particle
// module (script call "paint", the kernel in the module, PaintImageData,
// Flush with the compositor's copy, the answer, the flush completion)
// against the kernel alone, called directly in this process with the same
// view, particle count and arguments. The difference is the time a frame
// spends outside the kernel. 800x600, 20,000 / 100,000 / 1,000,000
// particles, both kernels. Frames and kernel-only steps run in alternating
// blocks so that both see the same machine load; each figure is the median
// of all its samples. The last line is machine-readable.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics/frame_sink.h"
#include "host/browser/module_session.h"
#include "host/browser/script_object_client.h"
#include "particle/particle_store.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesk_host::ScriptValue;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int kBlocks = 5;
// Each block runs about this long (at least kMinBlockFrames frames).
constexpr double kBlockSeconds = 0.25;
constexpr int kMinBlockFrames = 8;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2.0;
}

std::string ModulePath() {
  const char* dir = getenv("VESK_BIN_DIR");
  if (dir != nullptr) return std::string(dir) + "/particle_module";
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string self = length > 0 ? std::string(path, length) : "./x";
  return self.substr(0, self.rfind('/')) + "/particle_module";
}

// The centre of frame |k|: a slow circle round the middle of the view.
void Centre(int64_t k, double* x, double* y) {
  double angle = static_cast<double>(k) * 0.05;
  *x = kWidth / 2 + 150.0 * std::cos(angle);
  *y = kHeight / 2 + 150.0 * std::sin(angle);
}

constexpr double kForce = 300.0;

// The particle module embedded once in an 800x600 view.
class ModuleFrames {
 public:
  bool Start(int32_t count) {
    vesk_host::SessionOptions options;
    options.launch.module_path = ModulePath();
    options.browser.frame_sink = &sink_;
    std::string error;
    session_ = vesk_host::ModuleSession::Start(options, &error);
    if (!session_) {
      fprintf(stderr, "bench_frames: %s\n", error.c_str());
      return false;
    }
    vesk_host::BrowserHost& browser = session_->browser();
    int32_t pid = 0, init_result = 0;
    bool created = false;
    ObjectRef ref{0, 0};
    instance_ = browser.state().CreateInstanceId();
    vesk_host::Rect view{0, 0, kWidth, kHeight};
    if (browser.InitializeModule(vesk_host::UpcallMode::kServed, &pid,
                                 &init_result) != vesk::SRPC_OK ||
        browser.DidCreate(instance_, {}, &created) != vesk::SRPC_OK ||
        !created ||
        browser.DidChangeView(instance_, view, view) != vesk::SRPC_OK ||
        browser.GetInstanceObject(instance_, &ref) != vesk::SRPC_OK) {
      fprintf(stderr, "bench_frames: the module did not start\n");
      return false;
    }
    object_.reset(new vesk_host::ScriptObjectClient(&browser, ref));
    vesk_host::ScriptResult init =
        object_->Call(ScriptValue::String("init"), {ScriptValue::Int32(count)});
    if (!init.ok() || init.value != ScriptValue::Bool(true)) {
      fprintf(stderr, "bench_frames: init %d answered %s\n", count,
              init.Describe().c_str());
      return false;
    }
    return true;
  }

  // One frame; its time in ms, or a negative number on failure.
  double Frame(int64_t k, bool sse2) {
    double x = 0, y = 0;
    Centre(k, &x, &y);
    arguments_.resize(5);
    arguments_[0] = ScriptValue::Double(x);
    arguments_[1] = ScriptValue::Double(y);
    arguments_[2] = ScriptValue::Double(kForce);
    arguments_[3] = ScriptValue::Bool(true);
    arguments_[4] = ScriptValue::Bool(sse2);
    // The call includes the flush's completion, which the host delivers as
    // soon as the call has returned.
    Clock::time_point start = Clock::now();
    vesk_host::ScriptResult answer = object_->Call(paint_, arguments_);
    double ms = MsSince(start);
    if (!answer.ok() || answer.value != ScriptValue::Double(1.0)) {
      fprintf(stderr, "bench_frames: paint answered %s\n",
              answer.Describe().c_str());
      return -1.0;
    }
    return ms;
  }

  void Stop() {
    object_.reset();
    if (session_) session_->Shutdown(10000);
    session_.reset();
  }

 private:
  vesk_host::HeadlessFrameSink sink_{false};
  std::unique_ptr<vesk_host::ModuleSession> session_;
  std::unique_ptr<vesk_host::ScriptObjectClient> object_;
  int32_t instance_ = 0;
  const ScriptValue paint_ = ScriptValue::String("paint");
  std::vector<ScriptValue> arguments_;
};

// The kernels alone on a store and frame of their own.
class KernelSteps {
 public:
  bool Start(int32_t count) {
    store_ = particle_pp::NewParticleStore(count);
    pixels_.assign(static_cast<size_t>(kWidth) * kHeight, 0u);
    return store_ != nullptr;
  }
  double Step(int64_t k, bool sse2) {
    double x = 0, y = 0;
    Centre(k, &x, &y);
    Clock::time_point start = Clock::now();
    if (sse2) {
      particle_pp::SSE2UpdateAndDraw(store_.get(), pixels_.data(), kWidth,
                                     kHeight, static_cast<float>(x),
                                     static_cast<float>(y), kForce, true);
    } else {
      particle_pp::ScalarUpdateAndDraw(store_.get(), pixels_.data(), kWidth,
                                       kHeight, static_cast<float>(x),
                                       static_cast<float>(y), kForce, true);
    }
    return MsSince(start);
  }

 private:
  std::unique_ptr<std::vector<float>> store_;
  std::vector<uint32_t> pixels_;
};

// One frame's worth of pixels copied once: the compositor's copy, the only
// one the frame path needs.
double FrameCopyMs() {
  std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 1u);
  std::vector<uint32_t> to(from.size(), 2u);
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    from[i] = static_cast<uint32_t>(i);
    Clock::time_point start = Clock::now();
    std::memcpy(to.data(), from.data(), from.size() * 4);
    samples.push_back(MsSince(start));
  }
  volatile uint32_t keep = to[from.size() / 2];
  (void)keep;
  return Median(samples);
}

struct Row {
  int32_t count;
  bool sse2;
  double frame_ms;
  double kernel_ms;
};

bool Measure(int32_t count, std::vector<Row>* rows) {
  ModuleFrames module;
  KernelSteps kernel;
  if (!module.Start(count) || !kernel.Start(count)) {
    fprintf(stderr, "bench_frames: cannot set up %d particles\n", count);
    module.Stop();
    return false;
  }
  std::vector<double> frames[2], steps[2];
  int64_t k = 0;
  // Warm-up: every page of both stores and both frames touched.
  for (int i = 0; i < 3; ++i, ++k) {
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      if (module.Frame(k, sse2) < 0) return false;
      kernel.Step(k, sse2);
    }
  }
  // Frames per block from the warm-up's pace.
  double probe = module.Frame(k++, true);
  if (probe < 0) return false;
  int per_block = std::max(kMinBlockFrames,
                           static_cast<int>(kBlockSeconds * 1000.0 / probe));
  for (int block = 0; block < kBlocks; ++block) {
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      int64_t first = k;
      for (int i = 0; i < per_block; ++i, ++k) {
        double ms = module.Frame(k, sse2);
        if (ms < 0) return false;
        frames[sse2].push_back(ms);
      }
      // The same centres again for the kernel alone.
      for (int64_t j = first; j < k; ++j) {
        steps[sse2].push_back(kernel.Step(j, sse2));
      }
    }
  }
  module.Stop();
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    rows->push_back(
        Row{count, sse2 == 1, Median(frames[sse2]), Median(steps[sse2])});
  }
  return true;
}

}  // namespace

int main() {
  printf(
      "bench_frames: particle_module through vesk-host's headless frame "
      "path, %dx%d, trails on,\n",
      kWidth, kHeight);
  printf(
      "against the kernel alone in this process (medians of %d "
      "interleaved blocks)\n",
      kBlocks);
  double copy_ms = FrameCopyMs();
  printf("floor: one copy of a frame (%.2f MB, memcpy, cache-warm): %.3f ms\n",
         kWidth * kHeight * 4 / 1e6, copy_ms);
  printf("%9s %6s %9s %9s %10s %11s %7s %8s\n", "particles", "kernel",
         "frames/s", "frame_ms", "kernel_ms", "outside_ms", "share",
         "frame/kn");
  std::vector<Row> rows;
  for (int32_t count : {20000, 100000, 1000000}) {
    size_t before = rows.size();
    if (!Measure(count, &rows)) return 1;
    for (size_t i = before; i < rows.size(); ++i) {
      const Row& row = rows[i];
      double outside = row.frame_ms - row.kernel_ms;
      printf("%9d %6s %9.1f %9.3f %10.3f %11.3f %6.1f%% %7.2fx\n", row.count,
             row.sse2 ? "sse2" : "scalar", 1000.0 / row.frame_ms, row.frame_ms,
             row.kernel_ms, outside, 100.0 * outside / row.frame_ms,
             row.frame_ms / row.kernel_ms);
    }
    fflush(stdout);
  }
  for (const Row& row : rows) {
    if (row.count == 100000 && row.sse2) {
      double outside = row.frame_ms - row.kernel_ms;
      printf(
          "summary outside_kernel_ms_100k=%.3f "
          "frame_overhead_share_100k=%.3f\n",
          outside, outside / row.frame_ms);
    }
  }
  return 0;
}

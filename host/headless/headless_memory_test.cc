// A long headless run keeps the resident memory of the host and of the
// module flat once warmed up: nothing on the frame path (script call,
// paint, flush, compositing, completion) may keep memory per frame.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/headless/headless_run.h"
#include "host/headless/page_script.h"

namespace vesk_host {
namespace {

// Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB
// before it is reused, so resident memory grows with every allocation made
// and freed; the check means something only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// VmRSS of process |pid| (0: this one) in KiB; -1 when unreadable.
long ResidentKib(pid_t pid) {
  std::string path = pid == 0 ? "/proc/self/status"
                              : "/proc/" + std::to_string(pid) + "/status";
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof(line), file) != nullptr) {
    if (strncmp(line, "VmRSS:", 6) == 0) {
      kib = strtol(line + 6, nullptr, 10);
      break;
    }
  }
  fclose(file);
  return kib;
}

TEST_CASE("10,000 frames keep both processes' resident memory flat") {
  if (!kMemoryIsMeasurable) {
    MESSAGE("skipped: resident memory is not flat under AddressSanitizer");
    return;
  }
  constexpr int64_t kFrames = 10000;
  constexpr int64_t kWarmUpFrames = 1000;
  // Page-granular noise and the allocator's own bookkeeping; a leak of even
  // 32 bytes a frame would pass this over 9,000 frames.
  constexpr long kToleranceKib = 256;
  PageScript script;
  std::string error;
  REQUIRE(
      ParsePageScript("view 64 48\n"
                      "init 1000\n"
                      "path circle 32 24 12 5000 150 1 1\n"
                      "path line 0 0 64 48 5000 150 0 0\n",
                      &script, &error));
  REQUIRE(script.TotalFrames() == kFrames);

  long host_warm = -1, module_warm = -1, host_end = -1, module_end = -1;
  HeadlessOptions options;
  const char* dir = getenv("VESK_BIN_DIR");
  options.module_path = std::string(dir ? dir : ".") + "/particle_module";
  options.report = nullptr;
  options.forward_module_stderr = false;
  options.on_frame = [&](const HeadlessFrame& frame) {
    if (frame.number == kWarmUpFrames) {
      host_warm = ResidentKib(0);
      module_warm = ResidentKib(frame.module_pid);
    } else if (frame.number == kFrames) {
      host_end = ResidentKib(0);
      module_end = ResidentKib(frame.module_pid);
    }
  };
  HeadlessResult result = RunHeadless(script, options);
  CAPTURE(result.error);
  REQUIRE(result.ok);
  CHECK(result.frames == kFrames);
  CAPTURE(host_warm);
  CAPTURE(host_end);
  CAPTURE(module_warm);
  CAPTURE(module_end);
  REQUIRE(host_warm > 0);
  REQUIRE(module_warm > 0);
  CHECK(host_end - host_warm <= kToleranceKib);
  CHECK(module_end - module_warm <= kToleranceKib);
  MESSAGE("resident KiB after warm-up and at the end: host "
          << host_warm << " -> " << host_end << ", module " << module_warm
          << " -> " << module_end);
}

}  // namespace
}  // namespace vesk_host

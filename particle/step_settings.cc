// Parsing of the "threads" and "simd" embed attributes.
#include "particle/step_settings.h"

#include <cstring>
#include <string>

#include "particle/step_engine.h"
#include "particle/vector_support.h"
#include "platform/log.h"

namespace particle_pp {
namespace {

constexpr int32_t kLogWarning = -1;

// A decimal number of 1 to 9 digits without sign or spaces, at least 1;
// false otherwise.
bool ParseThreadCount(const char* text, int* threads) {
  const size_t length = std::strlen(text);
  // Nine digits reach at most 999,999,999, which fits in an int, so the sum below cannot overflow.
  // An empty text would otherwise pass the loop and count as 0.
  if (length == 0 || length > 9) return false;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  // Refuses "0" and "000"; leading zeros before another digit are accepted, so "007" gives 7. The
  // output is written only past this point, so a refused text leaves the caller's value as it was.
  if (value < 1) return false;
  *threads = value > kMaxStepThreads ? kMaxStepThreads : value;
  return true;
}

}  // namespace

StepSettings ReadStepSettings(uint32_t argc, const char* argn[],
                              const char* argv[]) {
  const char* threads_text = nullptr;
  const char* simd_text = nullptr;
  // The loop runs to the end without stopping at a match, which is what makes the last pair of a
  // name win. A pair with a null name or value is skipped and does not cancel an earlier one.
  for (uint32_t i = 0; i < argc; ++i) {
    if (argn == nullptr || argv == nullptr) break;
    if (argn[i] == nullptr || argv[i] == nullptr) continue;
    if (std::strcmp(argn[i], "threads") == 0) threads_text = argv[i];
    if (std::strcmp(argn[i], "simd") == 0) simd_text = argv[i];
  }
  // The defaults go in before parsing, so each failure below only has to log and leave its field
  // alone.
  StepSettings settings{DefaultStepThreads(), BestVectorWidth()};
  if (threads_text != nullptr &&
      !ParseThreadCount(threads_text, &settings.threads)) {
    // The value is not echoed: it comes from the page.
    vesk::VeskLog(kLogWarning,
                  "particle: attribute threads is not a count from 1 on; "
                  "using %d threads\n",
                  settings.threads);
  }
  if (simd_text != nullptr) {
    VectorWidth forced;
    if (!ParseVectorWidth(simd_text, &forced)) {
      vesk::VeskLog(kLogWarning,
                    "particle: attribute simd is not sse2, avx2 or avx512; "
                    "using %s\n",
                    VectorWidthName(settings.width));
    } else if (!VectorWidthSupported(forced)) {
      vesk::VeskLog(kLogWarning,
                    "particle: this processor has no %s; using %s\n",
                    VectorWidthName(forced), VectorWidthName(settings.width));
    } else {
      settings.width = forced;
    }
  }
  return settings;
}

}  // namespace particle_pp

// Fuzz target: the page-script parser. Any text either parses or fails
// with a "line N: ..." error; a parsed script's frames and PNG requests are
// walked as a run would walk them (the centre of each frame of the first
// steps, the PNG directory of the first frames).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/headless/page_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vesk_host::kMaxPageScriptBytes) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  vesk_host::PageScript script;
  std::string error;
  if (!vesk_host::ParsePageScript(text, &script, &error)) {
    if (error.compare(0, 5, "line ") != 0) {
      std::fprintf(stderr, "page_script_fuzzer: error without a line: %s\n",
                   error.c_str());
      std::abort();
    }
    return 0;
  }
  int64_t total = script.TotalFrames();
  if (total < 0 || total > vesk_host::kMaxPageFrames) {
    std::fprintf(stderr, "page_script_fuzzer: %lld frames\n",
                 static_cast<long long>(total));
    std::abort();
  }
  for (const vesk_host::PageStep& step : script.steps) {
    for (int64_t k = 0; k < step.frames && k < 4; ++k) {
      double x = 0, y = 0;
      step.CentreOf(k, &x, &y);
    }
    if (step.frames > 0) {
      double x = 0, y = 0;
      step.CentreOf(step.frames - 1, &x, &y);
    }
    if (step.kind == vesk_host::PageStep::Kind::kView &&
        !vesk_host::ViewFitsModuleMemory(step.width, step.height)) {
      std::fprintf(stderr, "page_script_fuzzer: a view too large passed\n");
      std::abort();
    }
  }
  for (int64_t frame = 1; frame <= total && frame <= 64; ++frame) {
    const std::string* directory = script.PngDirectoryOf(frame);
    if (directory != nullptr &&
        !vesk_host::IsPlainRelativeDirectory(*directory)) {
      std::fprintf(stderr, "page_script_fuzzer: unchecked directory %s\n",
                   directory->c_str());
      std::abort();
    }
  }
  return 0;
}

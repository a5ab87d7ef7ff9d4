// A headless run: a module driven by a page script with no window. The
// module is started, embedded once, and the script's generic commands call
// its object, read and set its properties, check the answers and let it
// run; with the particle module every paint of the script is one frame:
// the host calls paint on the module's object,
// composites the flushed frame, completes the flush before the next paint
// (so the page sees 1.0 every frame), writes the frames the script asks for
// as PNG files, writes the module's audio to the script's WAV file, and
// measures the time of each frame.
#ifndef HOST_HEADLESS_HEADLESS_RUN_H_
#define HOST_HEADLESS_HEADLESS_RUN_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/graphics/frame.h"
#include "host/module/module_confinement.h"
#include "host/headless/page_script.h"
#include "host/url/url_resolution.h"

namespace vesk_host {

// What an observer sees after each frame.
struct HeadlessFrame {
  int64_t number;      // from 1
  const Frame* frame;  // the composited frame; valid during the call only
  pid_t module_pid;
  double call_ms;  // the paint call, flush and completion included
};

struct HeadlessOptions {
  std::string module_path;
  // PNG directories of the script are made under this one, which must
  // exist.
  std::string out_dir = ".";
  // Progress bar on standard error.
  bool progress = false;
  // Summary and PNG paths on |report| (null: nothing printed).
  FILE* report = stdout;
  bool forward_module_stderr = true;
  bool report_faults_on_stderr = true;
  int io_timeout_ms = 30000;
  int call_timeout_ms = 120000;
  // Limits and syscall filter of the module.
  ModuleConfinement confinement;
  // What the module may load; the page address is also the window's
  // location.href.
  UrlAccess url_access;
  // Called after every frame, for tests and benchmarks.
  std::function<void(const HeadlessFrame&)> on_frame;
};

struct HeadlessResult {
  bool ok = false;
  // What failed, with the script line where one is to blame.
  std::string error;
  int64_t frames = 0;
  double seconds = 0;  // sum of the frames' call times
  double min_ms = 0;
  double max_ms = 0;
  std::vector<std::string> png_files;
  // The script's WAV file (its path) and the audio frames written to it.
  std::string wav_file;
  uint64_t audio_frames = 0;
  std::string module_exit;  // "exited with status 0", ...
};

// Runs |script| to its end or its first failure.
HeadlessResult RunHeadless(const PageScript& script,
                           const HeadlessOptions& options);

}  // namespace vesk_host

#endif  // HOST_HEADLESS_HEADLESS_RUN_H_

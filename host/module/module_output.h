// What a module writes to its standard output and standard error, shown on
// the host's standard error line by line: each line escaped (no terminal
// control byte of the module's reaches the terminal), prefixed with the
// module's name and pid, cut when very long, and bounded per module so that
// a module writing without end cannot flood the host's stream.
//
// A line as the sink receives it (always one whole line, '\n' at the end):
//   [particle 12345] text                     the module's standard error
//   [particle 12345 stdout] text              the module's standard output
//   [particle 12345] aaaa... [cut: line longer than 4096 bytes]
//   vesk-host: ... 1,234 more lines (5.2 MiB) from particle 12345 suppressed
//   vesk-host: particle 12345: 9,999 lines, 200.0 MiB of output, 200 shown
// A CR right before the newline is dropped; any other control byte, and
// every byte that is not well-formed UTF-8, shows as \xNN
// (EscapeUtf8ForTerminal). Lines of the module always start with '[', the
// host's own with "vesk-host:", so a module cannot pass for the host.
//
// The bound, one for each stream of a module (so that a module flooding one
// stream never hides what it writes to the other): the first
// kShownModuleLines lines of the stream, or kShownModuleBytes bytes of its
// printed text, whichever ends first, are printed in full (each when it
// ends or is cut); later lines are only counted, with at most one summary line a second (printed with
// the first chunk that arrives a second or more after the last summary),
// and, when anything was held back or cut, a total when the output ends.
//
// How the launcher uses it, one object per module process:
//   - Make it once the pid is known: ModuleOutput output(name, pid,
//     forward ? DescriptorLineSink(2) : nullptr). Give the module a pipe as
//     standard output too (not the host's own), so both streams pass here.
//   - Each chunk read from either pipe: output.Feed(stream, buffer, got).
//     Chunks may split lines, and UTF-8 characters, anywhere.
//   - When a pipe reaches end of file (or fails): output.EndStream(stream),
//     which prints a last line that had no newline.
//   - When the watcher is done with the process (reaped, pipes ended or
//     their grace period over): output.Finish(), before it reports the
//     process ended, so that everything is printed by the time a waiter
//     learns so. The destructor finishes too.
//   - A listener, when given, receives each line the sink receives as its
//     source and text (for an embedding page, which shows the module's
//     output too).
//   - stderr_text() for failure messages: output.stderr_tail(), the last
//     kModuleStderrTailBytes of standard error, raw, as the module wrote it
//     (escape it before it is printed).
//   - crash_line() for the module's crash report: the last line of its
//     standard error that is a crash line (host/module/crash_report.h),
//     whether or not the bound let it be printed.
//
// Thread safety: every call may come from any thread. The sink is called
// without the object's state locked, but one call at a time and in the
// order the lines were made. The default sink writes each line with one
// write() under a lock shared by all modules, so lines of several modules
// never mix within a line.
#ifndef HOST_MODULE_MODULE_OUTPUT_H_
#define HOST_MODULE_MODULE_OUTPUT_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/module/crash_report.h"

namespace vesk_host {

// Bytes of one line shown before the rest of it is cut.
constexpr size_t kModuleLineBytes = 4096;
// Lines of each stream of a module printed in full before they are only
// counted...
constexpr uint64_t kShownModuleLines = 200;
// ...or bytes of printed text, whichever limit is reached first.
constexpr uint64_t kShownModuleBytes = 64 * 1024;
// The end of a module's standard error kept for error messages.
constexpr size_t kModuleStderrTailBytes = 64 * 1024;

enum class ModuleStream { kStdout, kStderr };

// Receives one whole line, '\n' included.
using LineSink = std::function<void(const std::string& line)>;

// Where a printed line came from: a stream of the module, or the host's own
// line about the output (a summary of lines held back, the total).
enum class OutputLineSource { kStdout, kStderr, kHost };
// Receives each line the sink does: its source and its text without the
// prefix ("[particle 12345] ", "vesk-host: ") and the newline, escaped as
// printed (a module's empty line is empty text).
using OutputListener =
    std::function<void(OutputLineSource source, const std::string& text)>;

// A sink that writes each line to |desc| with one write() (retried only to
// finish a short write), under a lock that all these sinks share.
LineSink DescriptorLineSink(int desc);

// "512 bytes", "64.0 KiB", "200.0 MiB", "1.5 GiB".
std::string ByteCountText(uint64_t byte_count);

class ModuleOutput {
 public:
  // |module_name| (escaped here) and |pid| make each line's prefix. An
  // empty |sink| prints nothing; the standard error tail is kept anyway.
  // |now_ms| is a monotonic clock in milliseconds (the steady clock when
  // empty), replaceable in tests. |listener|, when not empty, also gets
  // every printed line (with or without a sink).
  ModuleOutput(const std::string& module_name, pid_t pid, LineSink sink,
               std::function<int64_t()> now_ms = {},
               OutputListener listener = {});
  // Finishes the output (see Finish).
  ~ModuleOutput();
  ModuleOutput(const ModuleOutput&) = delete;
  ModuleOutput& operator=(const ModuleOutput&) = delete;

  // Takes the next |size| bytes the module wrote to |stream|.
  void Feed(ModuleStream stream, const char* data, size_t size);
  // |stream| has ended: its last line, if it had no newline, is printed.
  void EndStream(ModuleStream stream);
  // Ends both streams, prints the summary of what is still only counted
  // and, when lines were held back or cut, the total. Output fed later is
  // taken as before; a later Finish reports only what came after.
  void Finish();

  // The last kModuleStderrTailBytes bytes of standard error, unescaped.
  std::string stderr_tail() const;
  // The last crash line of standard error; false when there was none.
  bool crash_line(CrashLine* crash) const;
  // Lines (ended or cut) and bytes the module wrote, and lines printed.
  uint64_t line_count() const;
  uint64_t byte_count() const;
  uint64_t shown_line_count() const;

 private:
  // The line a stream is in the middle of.
  struct PendingLine {
    std::string text;         // kept while it may still be printed
    uint64_t byte_count = 0;  // all its bytes so far, the newline included
    bool cut = false;         // printed already, up to the cut
  };
  // A line to print and where its text begins, after the prefix.
  struct PrintedLine {
    std::string line;
    OutputLineSource source;
    size_t text_begin;
  };
  using Lines = std::vector<PrintedLine>;
  // The lines and bytes of one stream printed in full so far.
  struct Shown {
    uint64_t lines = 0;
    uint64_t bytes = 0;
  };

  // These run with |mutex_| held and add what is to print to |out|.
  void TakeLineBytes(ModuleStream stream, const char* data, size_t size,
                     Lines* out);
  void EndLine(ModuleStream stream, Lines* out);
  void Show(ModuleStream stream, const std::string& text, bool cut, Lines* out);
  bool MayShow(ModuleStream stream) const;
  // The host's own line |text| (no "vesk-host: " prefix, no newline).
  static void AddHostLine(const std::string& text, Lines* out);
  void SummarizeIfDue(Lines* out);
  void SummarizeHeldBack(Lines* out);
  // Prints |out| through the sink and unlocks |state| first.
  void Print(std::unique_lock<std::mutex>* state, const Lines& out);

  PendingLine& pending(ModuleStream stream) {
    return stream == ModuleStream::kStdout ? stdout_line_ : stderr_line_;
  }
  Shown& shown(ModuleStream stream) {
    return stream == ModuleStream::kStdout ? stdout_shown_ : stderr_shown_;
  }
  const Shown& shown(ModuleStream stream) const {
    return stream == ModuleStream::kStdout ? stdout_shown_ : stderr_shown_;
  }

  const std::string name_;  // escaped
  const pid_t pid_;
  const std::string stderr_prefix_;  // "[particle 12345] "
  const std::string stdout_prefix_;  // "[particle 12345 stdout] "
  const LineSink sink_;
  const std::function<int64_t()> now_ms_;
  const OutputListener listener_;

  mutable std::mutex mutex_;  // guards everything below
  std::mutex print_mutex_;    // keeps the sink's calls in order
  PendingLine stdout_line_;
  PendingLine stderr_line_;
  std::string stderr_tail_;  // may grow to twice the tail before trimming
  // The start of the standard error line under way, one byte past the
  // longest crash line; and the last crash line.
  std::string crash_candidate_;
  CrashLine crash_;
  bool has_crash_ = false;
  uint64_t line_count_ = 0;
  uint64_t byte_count_ = 0;
  uint64_t shown_line_count_ = 0;  // both streams
  Shown stdout_shown_;
  Shown stderr_shown_;
  uint64_t held_back_lines_ = 0;  // counted since the last summary
  uint64_t held_back_bytes_ = 0;
  bool report_total_ = false;  // lines held back or cut since Finish
  int64_t window_start_ms_ = 0;
  bool window_open_ = false;
};

}  // namespace vesk_host

#endif  // HOST_MODULE_MODULE_OUTPUT_H_

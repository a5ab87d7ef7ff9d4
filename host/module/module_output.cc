// A module's standard output and error, escaped, line by line and bounded,
// on the host's standard error.
#include "host/module/module_output.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/base/fault_log.h"
#include "host/base/text_escape.h"
#include "platform/crash_handler.h"

namespace vesk_host {

namespace {

const char kCutMarker[] = " [cut: line longer than 4096 bytes]";
static_assert(kModuleLineBytes == 4096, "kCutMarker names the limit");

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

LineSink DescriptorLineSink(int desc) {
  return [desc](const std::string& line) {
    // One lock for all modules' sinks: a short write is finished before
    // another line may start, so lines never mix.
    static std::mutex write_mutex;
    std::lock_guard<std::mutex> lock(write_mutex);
    size_t done = 0;
    while (done < line.size()) {
      ssize_t wrote = write(desc, line.data() + done, line.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;  // nowhere to print: the line is lost
      done += static_cast<size_t>(wrote);
    }
  };
}

std::string ByteCountText(uint64_t byte_count) {
  if (byte_count < 1024) {
    return std::to_string(byte_count) + (byte_count == 1 ? " byte" : " bytes");
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(byte_count) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
  return text;
}

ModuleOutput::ModuleOutput(const std::string& module_name, pid_t pid,
                           LineSink sink, std::function<int64_t()> now_ms,
                           OutputListener listener)
    : name_(EscapeUtf8ForTerminal(module_name)),
      pid_(pid),
      stderr_prefix_("[" + name_ + " " + std::to_string(pid) + "] "),
      stdout_prefix_("[" + name_ + " " + std::to_string(pid) + " stdout] "),
      sink_(std::move(sink)),
      now_ms_(now_ms ? std::move(now_ms) : SteadyMilliseconds),
      listener_(std::move(listener)) {}

ModuleOutput::~ModuleOutput() { Finish(); }

void ModuleOutput::Feed(ModuleStream stream, const char* data, size_t size) {
  Lines out;
  std::unique_lock<std::mutex> lock(mutex_);
  byte_count_ += size;
  if (stream == ModuleStream::kStderr) {
    // Trimmed only at twice the tail's size, so that a flood of small
    // chunks does not move the whole tail for every chunk.
    stderr_tail_.append(data, size);
    if (stderr_tail_.size() > 2 * kModuleStderrTailBytes) {
      stderr_tail_.erase(0, stderr_tail_.size() - kModuleStderrTailBytes);
    }
  }
  while (size > 0) {
    const char* newline = static_cast<const char*>(memchr(data, '\n', size));
    size_t piece = newline != nullptr ? newline - data : size;
    TakeLineBytes(stream, data, piece, &out);
    if (newline == nullptr) break;
    pending(stream).byte_count += 1;
    EndLine(stream, &out);
    data += piece + 1;
    size -= piece + 1;
  }
  SummarizeIfDue(&out);
  Print(&lock, out);
}

void ModuleOutput::EndStream(ModuleStream stream) {
  Lines out;
  std::unique_lock<std::mutex> lock(mutex_);
  if (pending(stream).byte_count != 0) EndLine(stream, &out);
  Print(&lock, out);
}

void ModuleOutput::Finish() {
  Lines out;
  std::unique_lock<std::mutex> lock(mutex_);
  for (ModuleStream stream : {ModuleStream::kStdout, ModuleStream::kStderr}) {
    if (pending(stream).byte_count != 0) EndLine(stream, &out);
  }
  SummarizeHeldBack(&out);
  if (report_total_) {
    AddHostLine(name_ + " " + std::to_string(pid_) + ": " +
                    GroupedCount(line_count_) +
                    (line_count_ == 1 ? " line, " : " lines, ") +
                    ByteCountText(byte_count_) + " of output, " +
                    GroupedCount(shown_line_count_) + " shown",
                &out);
    report_total_ = false;
  }
  window_open_ = false;
  Print(&lock, out);
}

bool ModuleOutput::crash_line(CrashLine* crash) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!has_crash_) return false;
  *crash = crash_;
  return true;
}

std::string ModuleOutput::stderr_tail() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stderr_tail_.size() <= kModuleStderrTailBytes) return stderr_tail_;
  return stderr_tail_.substr(stderr_tail_.size() - kModuleStderrTailBytes);
}

uint64_t ModuleOutput::line_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return line_count_;
}

uint64_t ModuleOutput::byte_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return byte_count_;
}

uint64_t ModuleOutput::shown_line_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_line_count_;
}

void ModuleOutput::TakeLineBytes(ModuleStream stream, const char* data,
                                 size_t size, Lines* out) {
  PendingLine& line = pending(stream);
  line.byte_count += size;
  if (stream == ModuleStream::kStderr &&
      crash_candidate_.size() <= vesk::kMaxCrashLineBytes) {
    const size_t room = vesk::kMaxCrashLineBytes + 1 - crash_candidate_.size();
    crash_candidate_.append(data, size < room ? size : room);
  }
  if (line.cut) return;
  if (!MayShow(stream)) {
    // The line will only be counted: its text is not needed.
    line.text.clear();
    return;
  }
  // One byte past the limit tells whether the limit splits a character.
  size_t room = kModuleLineBytes + 1 - line.text.size();
  line.text.append(data, size < room ? size : room);
  if (line.text.size() <= kModuleLineBytes) return;
  // Cut before a character that the limit would split (a UTF-8 character
  // has at most three continuation bytes).
  size_t keep = kModuleLineBytes;
  while (keep > kModuleLineBytes - 3 && IsContinuationByte(line.text[keep])) {
    --keep;
  }
  line.text.resize(keep);
  Show(stream, line.text, /*cut=*/true, out);
  line.cut = true;
  line.text.clear();
}

void ModuleOutput::EndLine(ModuleStream stream, Lines* out) {
  PendingLine& line = pending(stream);
  ++line_count_;
  if (stream == ModuleStream::kStderr) {
    // Longer than a crash line can be: kept one byte too long, so refused.
    if (ParseCrashLine(crash_candidate_, &crash_)) has_crash_ = true;
    crash_candidate_.clear();
  }
  if (line.cut) {
    report_total_ = true;
  } else if (MayShow(stream)) {
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    Show(stream, line.text, /*cut=*/false, out);
  } else {
    ++held_back_lines_;
    held_back_bytes_ += line.byte_count;
    report_total_ = true;
  }
  line.text.clear();
  line.byte_count = 0;
  line.cut = false;
}

void ModuleOutput::Show(ModuleStream stream, const std::string& text, bool cut,
                        Lines* out) {
  const bool to_stdout = stream == ModuleStream::kStdout;
  std::string line = to_stdout ? stdout_prefix_ : stderr_prefix_;
  // The prefix ends in a space; an empty line does not keep it.
  if (text.empty() && !cut) line.pop_back();
  const size_t text_begin = line.size();
  line += EscapeUtf8ForTerminal(text);
  if (cut) line += kCutMarker;
  line += '\n';
  ++shown_line_count_;
  ++shown(stream).lines;
  shown(stream).bytes += line.size();
  out->push_back(PrintedLine{
      std::move(line),
      to_stdout ? OutputLineSource::kStdout : OutputLineSource::kStderr,
      text_begin});
}

bool ModuleOutput::MayShow(ModuleStream stream) const {
  return shown(stream).lines < kShownModuleLines &&
         shown(stream).bytes < kShownModuleBytes;
}

void ModuleOutput::AddHostLine(const std::string& text, Lines* out) {
  static const char kHostPrefix[] = "vesk-host: ";
  out->push_back(PrintedLine{kHostPrefix + text + "\n",
                             OutputLineSource::kHost,
                             sizeof(kHostPrefix) - 1});
}

void ModuleOutput::SummarizeIfDue(Lines* out) {
  if (held_back_lines_ == 0) return;
  // The first line held back opens a one-second window; what a window
  // held back is summarized with the first chunk after it.
  int64_t now = now_ms_();
  if (!window_open_) {
    window_open_ = true;
    window_start_ms_ = now;
  } else if (now - window_start_ms_ >= kSummaryIntervalMs) {
    SummarizeHeldBack(out);
    window_start_ms_ = now;
  }
}

void ModuleOutput::SummarizeHeldBack(Lines* out) {
  if (held_back_lines_ == 0) return;
  AddHostLine("... " + GroupedCount(held_back_lines_) +
                  (held_back_lines_ == 1 ? " more line (" : " more lines (") +
                  ByteCountText(held_back_bytes_) + ") from " + name_ + " " +
                  std::to_string(pid_) + " suppressed",
              out);
  held_back_lines_ = 0;
  held_back_bytes_ = 0;
}

void ModuleOutput::Print(std::unique_lock<std::mutex>* state,
                         const Lines& out) {
  if (out.empty() || (!sink_ && !listener_)) return;
  // Taken before the state is unlocked, so lines reach the sink in the
  // order they were made even when two threads feed this object.
  std::lock_guard<std::mutex> print_lock(print_mutex_);
  state->unlock();
  for (const PrintedLine& printed : out) {
    if (sink_) sink_(printed.line);
    if (!listener_) continue;
    // The text between the prefix and the newline.
    const size_t length = printed.line.size() - 1 - printed.text_begin;
    listener_(printed.source, printed.line.substr(printed.text_begin, length));
  }
}

}  // namespace vesk_host

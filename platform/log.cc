// The process-wide log: level filter, one lock for all writers, the section
// prefix, message formatting of any length, and the fatal exit.
#include "platform/log.h"

#include <errno.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/mutex.h"
#include "platform/runtime.h"

namespace vesk {

void LogStream::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file_, format, arguments);
  va_end(arguments);
}

void LogStream::Write(const char* bytes, size_t byte_count) {
  std::fwrite(bytes, 1, byte_count, file_);
}

void LogStream::Flush() { std::fflush(file_); }

namespace {

// The verbosity before anything set it.
constexpr int32_t kVerbosityNotSet = 0x7FFFFFFF;
// The message buffer starts at this size and doubles at most
// kMaxBufferDoublings times.
constexpr size_t kInitialMessageBytes = 1024;
constexpr int kMaxBufferDoublings = 21;
constexpr size_t kTimeStampBytes = 128;

// Read without the lock by the level test, hence atomic.
std::atomic<int32_t> verbosity{kVerbosityNotSet};

// Serialises all writers. Never destroyed, so that a thread still logging
// while the process ends does not use a destroyed mutex.
Mutex& LogLock() {
  static Mutex* const lock = new Mutex;
  return *lock;
}

// Everything below is guarded by LogLock().
LogStream* log_stream = nullptr;
bool timestamps = true;
bool at_section_start = false;
bool abort_pending = false;

void ExitWithStatusOne() { Runtime().exit(1); }
std::atomic<LogAbortBehaviour> abort_behaviour{ExitWithStatusOne};

// The stream over standard error, made on first need and kept for the life
// of the process.
LogStream* DefaultStream() {
  static LogStream* const stream = new LogStream(stderr);
  return stream;
}

// VESKVERBOSITY as an integer in decimal, 0x hexadecimal or leading-0 octal;
// 0 when unset or negative. Values beyond 32 bits are clamped.
int32_t VerbosityFromEnvironment() {
  const char* text = std::getenv("VESKVERBOSITY");
  if (text == nullptr) return 0;
  long long value = std::strtoll(text, nullptr, 0);
  if (value < 0) return 0;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Prints the reason for a failed log file on standard error and ends the
// process. Returns only if the runtime's exit was replaced (tests).
void FailLogFile(int saved_errno, const char* reason) {
  errno = saved_errno;
  std::perror("VeskLogSetFile");
  std::fputs(reason, stderr);
  std::fflush(stderr);
  Runtime().exit(1);
}

// Opens |path| for appending and wraps it in a new stream, which lives for
// the process. On failure ends the process after the failure's message.
LogStream* OpenLogFile(const char* path) {
  // The runtime creates a missing file with permission bits 0777 before the
  // file-creation mask, as it has always created its log files.
  int desc = Runtime().open_append_file(path);
  if (desc < 0) {
    FailLogFile(errno, "Could not create log file\n");
    return nullptr;
  }
  FILE* file = fdopen(desc, "a");
  if (file == nullptr) {
    int saved_errno = errno;
    Runtime().close(desc);
    FailLogFile(saved_errno, "Could not fdopen log stream\n");
    return nullptr;
  }
  LogStream* stream = new (std::nothrow) LogStream(file);
  if (stream == nullptr) {
    std::fclose(file);
    FailLogFile(ENOMEM, "No memory for log buffers\n");
    return nullptr;
  }
  if (stream->file() == nullptr) {
    delete stream;
    std::fclose(file);
    std::fputs("VeskLog module internal error: GioFileRefCtor failed\n",
               stderr);
    std::fflush(stderr);
    Runtime().exit(1);
    return nullptr;
  }
  return stream;
}

void TakeLock() {
  LogLock().Lock();
  at_section_start = true;
}

// The local time of day as "hh:mm:ss.uuuuuu", or "-NA-".
void FormatTimeStamp(char (&text)[kTimeStampBytes]) {
  TimeOfDay now;
  if (!Runtime().time_of_day(&now)) {
    std::snprintf(text, sizeof(text), "-NA-");
    return;
  }
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%06d", now.hours,
                now.minutes, now.seconds, now.microseconds);
}

// Formats the message into a buffer of 1024 bytes, doubled until the text
// fits, and writes it in one piece. Nothing is written when it never fits
// (or the format is bad).
void WriteFormatted(LogStream* stream, const char* format, va_list arguments) {
  char first[kInitialMessageBytes];
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(first, sizeof(first), format, copy);
  va_end(copy);
  if (length < 0) return;
  size_t needed = static_cast<size_t>(length) + 1;
  if (needed <= sizeof(first)) {
    stream->Write(first, static_cast<size_t>(length));
    return;
  }
  // The doubling that would have fitted: the smallest 1024 * 2^k >= needed.
  size_t size = kInitialMessageBytes;
  int doublings = 0;
  while (size < needed && doublings < kMaxBufferDoublings) {
    size *= 2;
    ++doublings;
  }
  if (size < needed) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (buffer == nullptr) return;
  va_copy(copy, arguments);
  length = std::vsnprintf(buffer.get(), size, format, copy);
  va_end(copy);
  if (length < 0 || static_cast<size_t>(length) >= size) return;
  stream->Write(buffer.get(), static_cast<size_t>(length));
}

// Writes one message with the lock held.
void WriteMessage(int32_t level, const char* format, va_list arguments) {
  if (log_stream == nullptr) log_stream = DefaultStream();
  if (verbosity.load(std::memory_order_relaxed) == kVerbosityNotSet) {
    verbosity.store(VerbosityFromEnvironment(), std::memory_order_relaxed);
  }
  if (level <= verbosity.load(std::memory_order_relaxed)) {
    if (timestamps && at_section_start) {
      char time_stamp[kTimeStampBytes];
      FormatTimeStamp(time_stamp);
      log_stream->Printf("[%d,%u:%s] ", Runtime().process_id(),
                         Runtime().thread_id(), time_stamp);
      at_section_start = false;
    }
    WriteFormatted(log_stream, format, arguments);
    log_stream->Flush();
  }
  if (level == LOG_FATAL) abort_pending = true;
}

void WriteMessageList(int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteMessage(level, format, arguments);
  va_end(arguments);
}

// Ends a section. After a fatal message the closing notice goes out in the
// same section and the process ends with the lock still held.
void ReleaseLock() {
  if (abort_pending) {
    WriteMessageList(kLogFatalNoticeLevel, "LOG_FATAL abort exit\n");
    abort_behaviour.load()();
    // Only a replaced behaviour returns: end the section and go on.
    abort_pending = false;
  }
  LogLock().Unlock();
}

// Flushes the old stream and installs |stream| with the lock held; returns
// the old one.
LogStream* InstallStream(LogStream* stream) {
  LogStream* old = log_stream;
  if (old != nullptr) old->Flush();
  log_stream = stream != nullptr ? stream : DefaultStream();
  return old;
}

}  // namespace

void VeskLogStartWith(int32_t start_verbosity, LogStream* stream) {
  TakeLock();
  verbosity.store(start_verbosity, std::memory_order_relaxed);
  ReleaseLock();
  TakeLock();
  InstallStream(stream);
  ReleaseLock();
}

void VeskLogStart() {
  LogStream* stream = DefaultStream();
  const char* path = std::getenv("VESKLOG");
  if (path != nullptr) {
    stream = OpenLogFile(path);
    if (stream == nullptr) return;  // only when exit was replaced
  }
  VeskLogStartWith(VerbosityFromEnvironment(), stream);
}

void VeskLogV(int32_t level, const char* format, va_list arguments) {
  // A fatal message is never dropped here: even when its text is filtered
  // out, it must reach the end of its section and end the process.
  if (level > verbosity.load(std::memory_order_relaxed) && level != LOG_FATAL) {
    return;
  }
  TakeLock();
  WriteMessage(level, format, arguments);
  ReleaseLock();
}

void VeskLog(int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VeskLogV(level, format, arguments);
  va_end(arguments);
}

void VeskLogSetFile(const char* path) {
  LogStream* stream = OpenLogFile(path);
  if (stream == nullptr) return;  // only when exit was replaced
  TakeLock();
  InstallStream(stream);
  ReleaseLock();
}

int32_t VeskLogGetVerbosity() {
  TakeLock();
  if (verbosity.load(std::memory_order_relaxed) == kVerbosityNotSet) {
    verbosity.store(0, std::memory_order_relaxed);
  }
  int32_t result = verbosity.load(std::memory_order_relaxed);
  ReleaseLock();
  return result;
}

void VeskLogSetVerbosity(int32_t new_verbosity) {
  TakeLock();
  verbosity.store(new_verbosity, std::memory_order_relaxed);
  ReleaseLock();
}

void VeskLogIncrementVerbosity() {
  TakeLock();
  int32_t current = verbosity.load(std::memory_order_relaxed);
  if (current == kVerbosityNotSet) {
    current = 1;
  } else if (current < INT32_MAX - 1) {
    ++current;
  }
  verbosity.store(current, std::memory_order_relaxed);
  ReleaseLock();
}

LogStream* VeskLogGetStream() {
  TakeLock();
  if (log_stream == nullptr) log_stream = DefaultStream();
  LogStream* result = log_stream;
  ReleaseLock();
  return result;
}

LogStream* VeskLogSetStream(LogStream* stream) {
  TakeLock();
  LogStream* old = InstallStream(stream);
  ReleaseLock();
  return old != nullptr ? old : DefaultStream();
}

void VeskLogEnableTimestamps(bool enabled) {
  TakeLock();
  timestamps = enabled;
  ReleaseLock();
}

void VeskLogLock() { TakeLock(); }

void VeskLogLockHeld(int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteMessage(level, format, arguments);
  va_end(arguments);
}

void VeskLogUnlock() { ReleaseLock(); }

void VeskLogShutdown() {
  TakeLock();
  if (log_stream != nullptr) log_stream->Flush();
  ReleaseLock();
}

LogAbortBehaviour VeskLogSetAbortBehaviour(LogAbortBehaviour behaviour) {
  return abort_behaviour.exchange(behaviour != nullptr ? behaviour
                                                       : ExitWithStatusOne);
}

}  // namespace vesk

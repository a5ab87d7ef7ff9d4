// The process-wide diagnostic log: a level-filtered, locked, line-prefixed
// writer to standard error or to the file named by VESKLOG, whose fatal level
// ends the process.
//
// A message is written when its level is at most the verbosity (VESKVERBOSITY,
// 0 when unset), so negative levels are always written. Each locked section
// starts with the prefix "[pid,thread:hh:mm:ss.uuuuuu] ". A LOG_FATAL message
// makes the end of its section write "LOG_FATAL abort exit\n" and end the
// process with status 1, even when the message itself was filtered out.
#ifndef PLATFORM_LOG_H_
#define PLATFORM_LOG_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vesk {

// The fatal level, and the level of the closing notice of a fatal message.
constexpr int32_t LOG_FATAL = -4;
constexpr int32_t kLogFatalNoticeLevel = -3;

// Where log messages go: a buffered standard I/O file. Write errors are
// ignored. The stream does not own the file; nothing here closes it.
class LogStream {
 public:
  explicit LogStream(FILE* file) : file_(file) {}
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Formatted write.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes |byte_count| bytes in one piece.
  void Write(const char* bytes, size_t byte_count);
  void Flush();
  FILE* file() const { return file_; }

 private:
  FILE* file_;
};

// Starts the log: the stream is the file named by VESKLOG (opened for
// appending; failure ends the process with status 1) or standard error; the
// verbosity comes from VESKVERBOSITY.
void VeskLogStart();

// Writes one message at |level|: formatted whole (any length), prefixed when
// it starts a section, flushed.
void VeskLog(int32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// VeskLog with a prepared argument list.
void VeskLogV(int32_t level, const char* format, va_list arguments);

// Opens |path| for appending (creating it when missing) and makes it the
// stream; the old stream is flushed and left open. Failure to open ends the
// process with status 1 after a message on standard error.
void VeskLogSetFile(const char* path);

// Offered beside the start-up: explicit verbosity and stream (a null stream
// means standard error). The caller keeps ownership of |stream|, which must
// outlive its use by the log.
void VeskLogStartWith(int32_t verbosity, LogStream* stream);

// The verbosity; getting it while not yet set sets it to 0.
int32_t VeskLogGetVerbosity();
void VeskLogSetVerbosity(int32_t verbosity);
// Raises the verbosity by one; from not yet set it becomes 1.
void VeskLogIncrementVerbosity();

// The current stream (standard error's stream when none was set).
LogStream* VeskLogGetStream();
// Installs |stream| (same ownership rule as VeskLogStartWith) and returns the
// old one, flushed and not closed.
LogStream* VeskLogSetStream(LogStream* stream);

// Turns the section prefix on (the default) or off.
void VeskLogEnableTimestamps(bool enabled);

// Explicit sections: messages written with VeskLogLockHeld between
// VeskLogLock and VeskLogUnlock share one prefix. A fatal message among them
// ends the process at VeskLogUnlock.
void VeskLogLock();
void VeskLogLockHeld(int32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void VeskLogUnlock();

// Flushes the stream. The lock stays usable (it lives as long as the
// process), so a message after shutdown is still written safely.
void VeskLogShutdown();

// What a fatal message finally does; by default the runtime's exit with
// status 1. Returns the previous behaviour. If a replacement returns, the
// section ends normally and the log goes on (for tests).
using LogAbortBehaviour = void (*)();
LogAbortBehaviour VeskLogSetAbortBehaviour(LogAbortBehaviour behaviour);

}  // namespace vesk

#endif  // PLATFORM_LOG_H_

// Tests of the log. The log is process-wide state and its fatal level ends
// the process, so each case runs in a forked child whose standard error goes
// into a pipe; the parent checks the text and the exit status.
#include "platform/log.h"

#include <doctest/doctest.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace vesk {
namespace {

// Checks the log's filter, prefix, sections, fatal level, output files, streams and locking by
// what a forked process leaves behind. A case hands RunInChild a lambda that calls the log, and
// gets back a ChildResult with the captured text and exit status; Lines and WithoutPrefix then cut
// that text down to the bare messages. Fork gives the child a copy of the parent's memory, so
// lambdas can read the parent's locals, but what they change (log state, runtime entries,
// counters) is lost when the child ends. Results therefore travel back as standard error text, a
// file on disk or the exit status, and one child's settings cannot reach the next.
struct ChildResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string output;    // everything the child wrote on standard error
};

// Runs |body| in a child with the given environment (name, value; a null
// value unsets) and its standard error in a pipe. A body that returns ends
// the child with status 0.
template <typename Body>
ChildResult RunInChild(
    const std::vector<std::pair<const char*, const char*>>& environment,
    Body body) {
  int pipe_descs[2];
  REQUIRE(pipe(pipe_descs) == 0);
  // Empties the stdio buffers before the fork. Text still pending here would be copied into the
  // child and written a second time by the child's own flush.
  std::fflush(nullptr);
  pid_t child = fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    close(pipe_descs[0]);
    // From here on descriptor 2 is the pipe's write end, so both the log and direct
    // fprintf(stderr) calls in a body land in the result.
    dup2(pipe_descs[1], 2);
    close(pipe_descs[1]);
    // Clears what the test runner's own environment may carry, so a case that passes no variables
    // starts with both unset.
    unsetenv("VESKLOG");
    unsetenv("VESKVERBOSITY");
    for (const auto& variable : environment) {
      if (variable.second == nullptr) {
        unsetenv(variable.first);
      } else {
        setenv(variable.first, variable.second, 1);
      }
    }
    body();
    std::fflush(nullptr);
    // Ends the child here, without exit handlers or destructors. Returning instead would let the
    // child carry on with the parent's test run. Since _exit does not flush stdio, the flush comes
    // first.
    _exit(0);
  }
  // The parent must drop its copy of the write end: read reports end of file once no process holds
  // that end open, so the loop below would otherwise wait forever.
  close(pipe_descs[1]);
  ChildResult result;
  char buffer[4096];
  // Drains the pipe before waiting for the child. In the opposite order, a child that writes more
  // than the pipe can hold (the 300000-character message does) would block in write while the
  // parent blocks in waitpid.
  for (;;) {
    ssize_t got = read(pipe_descs[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_descs[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal keeps the -1, which matches neither of the statuses the cases
  // expect, 0 and 1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\nb\n" gives two
// entries, and so does "a\nb"; cases that care about the last newline compare the raw output
// instead.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// The prefix of a section: [pid,thread:hh:mm:ss.uuuuuu] and one space.
const std::regex kPrefix(
    R"(^\[(-?\d+),(\d+):(\d\d):(\d\d):(\d\d)\.(\d{6})\] )");

// |line| without its prefix; REQUIREs that there is one.
std::string WithoutPrefix(const std::string& line) {
  std::smatch match;
  CAPTURE(line);
  // Stops the case when the prefix is missing, as match.suffix() has no useful value without a
  // match.
  REQUIRE(std::regex_search(line, match, kPrefix));
  return match.suffix();
}

// A fixed runtime for exact prefixes.
int32_t FixedProcessId() { return 1234; }
uint32_t FixedThreadId() { return 305419896; }
// The small values show the zero padding: 13, 5, 9 and 42 must print as 13:05:09.000042.
bool FixedTime(TimeOfDay* now) {
  *now = {13, 5, 9, 42};
  return true;
}
bool NoClock(TimeOfDay*) { return false; }

TEST_CASE("the verbosity filter follows VESKVERBOSITY") {
  struct Case {
    const char* verbosity;  // null: unset
    std::vector<int> written, dropped;
  };
  // A level is expected to pass when it is not above the verbosity. The text is read with C
  // prefixes: "0x10" is 16, so 16 passes and 17 does not, and "010" is octal 8, so 9 is dropped.
  // Text that is no number counts as 0, and a value too large for 32 bits must still let level
  // 2000000000 through.
  const Case kCases[] = {
      {nullptr, {0, -1, LOG_FATAL + 1}, {1, 2}},
      {"0x10", {16, 0, -2}, {17}},
      // A negative value counts as 0, like an unset variable.
      {"-5", {-1, -3, 0}, {1}},
      {"010", {8}, {9}},
      {"3", {3, 0}, {4}},
      {"junk", {0}, {1}},
      {"99999999999", {2000000000}, {}},
  };
  for (const Case& c : kCases) {
    std::string shown = c.verbosity ? c.verbosity : "(unset)";
    CAPTURE(shown);
    ChildResult result = RunInChild({{"VESKVERBOSITY", c.verbosity}}, [&] {
      VeskLogStart();
      for (int level : c.written) VeskLog(level, "level %d\n", level);
      for (int level : c.dropped) VeskLog(level, "level %d\n", level);
    });
    CHECK(result.exit_status == 0);
    std::vector<std::string> lines = Lines(result.output);
    // Shows that the dropped levels left no line, and keeps the indexing of c.written below in
    // range.
    REQUIRE(lines.size() == c.written.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      CHECK(WithoutPrefix(lines[i]) == "level " + std::to_string(c.written[i]));
    }
  }
}

TEST_CASE("a log used before start-up reads its verbosity on first use") {
  ChildResult result = RunInChild({{"VESKVERBOSITY", "2"}}, [] {
    // No VeskLogStart comes first, so the limit of 2 has to be picked up from the environment by
    // this call.
    VeskLog(2, "two\n");
    VeskLog(3, "three\n");
  });
  CHECK(result.exit_status == 0);
  std::vector<std::string> lines = Lines(result.output);
  REQUIRE(lines.size() == 1);
  CHECK(WithoutPrefix(lines[0]) == "two");
}

TEST_CASE("a fatal message writes two lines and ends with status 1") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    VeskLog(0, "before\n");
    VeskLog(LOG_FATAL, "Fatal error in file %s, line %d: !(%s)\n", "x.cc", 7,
            "ok");
    // Reached only if the fatal message returned; it would then add a fourth line and the child
    // would end with status 0.
    VeskLog(0, "never written\n");
  });
  CHECK(result.exit_status == 1);
  std::vector<std::string> lines = Lines(result.output);
  REQUIRE(lines.size() == 3);
  CHECK(WithoutPrefix(lines[0]) == "before");
  CHECK(WithoutPrefix(lines[1]) == "Fatal error in file x.cc, line 7: !(ok)");
  // The notice belongs to the fatal message's section: no prefix.
  CHECK(lines[2] == "LOG_FATAL abort exit");
}

TEST_CASE("a fatal message ends the process even when filtered out") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    VeskLogSetVerbosity(-5);
    VeskLog(LOG_FATAL, "filtered\n");
    // Level -5 passes a verbosity of -5, so this line would show up if the process had survived
    // the filtered fatal message. The empty output also shows that the abort notice is left out
    // along with the message.
    VeskLog(-5, "never written\n");
  });
  CHECK(result.exit_status == 1);
  CHECK(result.output.empty());
}

TEST_CASE("a fatal message in an explicit section ends it at the unlock") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    VeskLogLock();
    VeskLogLockHeld(0, "first\n");
    VeskLogLockHeld(LOG_FATAL, "fatal\n");
    // The exit waits for the unlock, so this message still appears, without a prefix because the
    // section's first message already wrote it. The notice follows it as the last line.
    VeskLogLockHeld(0, "still in the section\n");
    VeskLogUnlock();
    VeskLog(0, "never written\n");
  });
  CHECK(result.exit_status == 1);
  std::vector<std::string> lines = Lines(result.output);
  REQUIRE(lines.size() == 4);
  CHECK(WithoutPrefix(lines[0]) == "first");
  CHECK(lines[1] == "fatal");
  CHECK(lines[2] == "still in the section");
  CHECK(lines[3] == "LOG_FATAL abort exit");
}

// Incremented in the child's copy of memory; the parent's stays 0, so the count is reported
// through a log message.
int abort_calls = 0;
void CountAbort() { ++abort_calls; }

TEST_CASE("a replaced abort behaviour lets the log go on") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    VeskLogSetAbortBehaviour(CountAbort);
    VeskLog(LOG_FATAL, "fatal\n");
    VeskLog(0, "after, aborts %d\n", abort_calls);
  });
  CHECK(result.exit_status == 0);
  std::vector<std::string> lines = Lines(result.output);
  REQUIRE(lines.size() == 3);
  CHECK(WithoutPrefix(lines[0]) == "fatal");
  // The notice is written even though the replacement returns. The message after it opens a new
  // section and so has a prefix again.
  CHECK(lines[1] == "LOG_FATAL abort exit");
  CHECK(WithoutPrefix(lines[2]) == "after, aborts 1");
}

TEST_CASE("the prefix names process, thread and local time") {
  SUBCASE("from the runtime") {
    ChildResult result = RunInChild({}, [] {
      VeskLogStart();
      VeskLog(0, "hello\n");
    });
    CHECK(result.exit_status == 0);
    std::smatch match;
    REQUIRE(std::regex_search(result.output, match, kPrefix));
    CHECK(match.suffix() == "hello\n");
    // The child is its process's main thread: thread id == process id.
    CHECK(match[1] == match[2]);
    CHECK(std::stoi(match[3]) < 24);
    CHECK(std::stoi(match[4]) < 60);
    // Seconds may reach 60, since a struct tm allows for a leap second.
    CHECK(std::stoi(match[5]) <= 60);
  }
  SUBCASE("exactly") {
    ChildResult result = RunInChild({}, [] {
      // The table's entries need no restoring here: the child changes its own copy, which goes
      // away with it.
      Runtime().process_id = FixedProcessId;
      Runtime().thread_id = FixedThreadId;
      Runtime().time_of_day = FixedTime;
      VeskLogStart();
      VeskLog(0, "hello\n");
    });
    CHECK(result.output == "[1234,305419896:13:05:09.000042] hello\n");
  }
  SUBCASE("without a clock") {
    ChildResult result = RunInChild({}, [] {
      Runtime().process_id = FixedProcessId;
      Runtime().thread_id = FixedThreadId;
      Runtime().time_of_day = NoClock;
      VeskLogStart();
      VeskLog(0, "hello\n");
    });
    CHECK(result.output == "[1234,305419896:-NA-] hello\n");
  }
  SUBCASE("switched off") {
    ChildResult result = RunInChild({}, [] {
      VeskLogStart();
      VeskLogEnableTimestamps(false);
      VeskLog(0, "bare\n");
    });
    CHECK(result.output == "bare\n");
  }
}

TEST_CASE("messages of one explicit section share one prefix") {
  ChildResult result = RunInChild({}, [] {
    Runtime().process_id = FixedProcessId;
    Runtime().thread_id = FixedThreadId;
    Runtime().time_of_day = FixedTime;
    VeskLogStart();
    VeskLogLock();
    VeskLogLockHeld(0, "a ");
    // Level 5 is above the default verbosity of 0. Dropping it must neither end the section nor
    // cause a second prefix, so "a " and "b" join into one line.
    VeskLogLockHeld(5, "filtered ");
    VeskLogLockHeld(0, "b\n");
    VeskLogUnlock();
    VeskLog(0, "c\n");
  });
  CHECK(result.output ==
        "[1234,305419896:13:05:09.000042] a b\n"
        "[1234,305419896:13:05:09.000042] c\n");
}

TEST_CASE("messages of any length are written whole") {
  // The text is written as "<text>\n": 1021 characters make a line of
  // exactly 1024 bytes, 2045 one of exactly 2048, where a size computation
  // that forgets the terminator cuts the newline off.
  const size_t kLengths[] = {0,    1,    1020, 1021, 1022, 1023, 1024,
                             1025, 2044, 2045, 2047, 2048, 4097, 300000};
  for (size_t length : kLengths) {
    CAPTURE(length);
    std::string text;
    // The letters repeat every 26 characters and 1024 % 26 is 10, so blocks swapped or repeated at
    // a 1024-byte boundary change the text even if its length stays right.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    ChildResult result = RunInChild({}, [&] {
      VeskLogStart();
      // Without the prefix the written size depends on the text alone, which keeps the lengths
      // above exactly on the boundaries.
      VeskLogEnableTimestamps(false);
      VeskLog(0, "<%s>\n", text.c_str());
    });
    CHECK(result.exit_status == 0);
    CHECK(result.output == "<" + text + ">\n");
  }
}

std::string TempDirectory() {
  // Must be a writable array, because mkdtemp replaces the X characters in place. The return
  // copies it into a string before the array goes out of scope.
  char dir_template[] = "/tmp/vesk_log_XXXXXX";
  REQUIRE(mkdtemp(dir_template) != nullptr);
  return dir_template;
}

// A file that cannot be opened reads as empty text, so a log file that was not created fails the
// callers' line counts or text comparison.
std::string FileText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

TEST_CASE("VESKLOG names a file that messages are appended to") {
  std::string dir = TempDirectory();
  std::string path = dir + "/module.log";
  {
    FILE* file = std::fopen(path.c_str(), "w");
    REQUIRE(file != nullptr);
    std::fputs("earlier\n", file);
    std::fclose(file);
  }
  ChildResult result = RunInChild({{"VESKLOG", path.c_str()}}, [] {
    VeskLogStart();
    VeskLog(0, "into the file\n");
  });
  CHECK(result.exit_status == 0);
  // With VESKLOG set, nothing may be written to standard error as well.
  CHECK(result.output.empty());
  std::vector<std::string> lines = Lines(FileText(path));
  REQUIRE(lines.size() == 2);
  CHECK(lines[0] == "earlier");
  CHECK(WithoutPrefix(lines[1]) == "into the file");
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST_CASE("VeskLogSetFile moves later messages into a new file") {
  std::string dir = TempDirectory();
  std::string path = dir + "/later.log";
  ChildResult result = RunInChild({}, [&] {
    VeskLogStart();
    VeskLog(0, "on stderr\n");
    VeskLogSetFile(path.c_str());
    VeskLog(0, "in the file\n");
  });
  CHECK(result.exit_status == 0);
  std::vector<std::string> err_lines = Lines(result.output);
  REQUIRE(err_lines.size() == 1);
  CHECK(WithoutPrefix(err_lines[0]) == "on stderr");
  std::vector<std::string> file_lines = Lines(FileText(path));
  REQUIRE(file_lines.size() == 1);
  CHECK(WithoutPrefix(file_lines[0]) == "in the file");
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST_CASE("a log file that cannot be opened ends the process") {
  std::string dir = TempDirectory();
  // Opening with creation makes the last path component but not the directories before it, so this
  // path fails with ENOENT.
  std::string missing = dir + "/no/such/dir/x.log";
  SUBCASE("VESKLOG naming a directory, at start-up") {
    ChildResult result = RunInChild({{"VESKLOG", dir.c_str()}}, [] {
      VeskLogStart();
      VeskLog(0, "never written\n");
    });
    CHECK(result.exit_status == 1);
    // Builds the expected text from strerror, since its wording belongs to the C library.
    CHECK(result.output == std::string("VeskLogSetFile: ") +
                               std::strerror(EISDIR) +
                               "\nCould not create log file\n");
  }
  SUBCASE("VeskLogSetFile with a missing directory") {
    ChildResult result = RunInChild({}, [&] {
      VeskLogStart();
      VeskLogSetFile(missing.c_str());
      VeskLog(0, "never written\n");
    });
    CHECK(result.exit_status == 1);
    CHECK(result.output == std::string("VeskLogSetFile: ") +
                               std::strerror(ENOENT) +
                               "\nCould not create log file\n");
  }
  rmdir(dir.c_str());
}

TEST_CASE("log files are opened and closed through the runtime table") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    // The fake reports its path on standard error and fails with a chosen errno. Seeing that line,
    // followed by the EACCES text, shows that the log called the table's entry and read errno from
    // it.
    Runtime().open_append_file = [](const char* path) -> int32_t {
      std::fprintf(stderr, "open %s\n", path);
      errno = EACCES;
      return -1;
    };
    VeskLogSetFile("/nowhere/x.log");
  });
  CHECK(result.exit_status == 1);
  CHECK(result.output == std::string("open /nowhere/x.log\nVeskLogSetFile: ") +
                             std::strerror(EACCES) +
                             "\nCould not create log file\n");
}

TEST_CASE("verbosity can be read, set and raised") {
  ChildResult result = RunInChild({{"VESKVERBOSITY", "7"}}, [] {
    // Not yet set: reading sets 0 (the environment is read at start-up).
    std::fprintf(stderr, "get %d\n", VeskLogGetVerbosity());
    // The 0 set by the read above is what gets incremented, so VESKVERBOSITY=7 has no effect here:
    // no start-up and no message has come first.
    VeskLogIncrementVerbosity();
    std::fprintf(stderr, "incremented %d\n", VeskLogGetVerbosity());
    VeskLogSetVerbosity(4);
    VeskLogIncrementVerbosity();
    std::fprintf(stderr, "set and incremented %d\n", VeskLogGetVerbosity());
  });
  CHECK(result.output == "get 0\nincremented 1\nset and incremented 5\n");

  // A fresh child is needed, as the first one has already set its verbosity. Raising an unset
  // verbosity counts from 0.
  result = RunInChild({}, [] {
    VeskLogIncrementVerbosity();
    std::fprintf(stderr, "from unset %d\n", VeskLogGetVerbosity());
  });
  CHECK(result.output == "from unset 1\n");
}

TEST_CASE("streams can be replaced and the old one is flushed, not closed") {
  std::string dir = TempDirectory();
  std::string path = dir + "/stream.log";
  ChildResult result = RunInChild({}, [&] {
    FILE* file = std::fopen(path.c_str(), "w");
    LogStream own(file);
    VeskLogStartWith(0, &own);
    VeskLogEnableTimestamps(false);
    VeskLog(0, "into own\n");
    LogStream* old = VeskLogSetStream(nullptr);  // back to standard error
    VeskLog(0, "on stderr, old is own: %d\n", old == &own);
    // The old stream's file is still open.
    std::fprintf(file, "still open\n");
    // The test opened this file, so it closes it, after the log has switched back to standard
    // error. The file must then hold both lines in order.
    std::fclose(file);
  });
  CHECK(result.output == "on stderr, old is own: 1\n");
  CHECK(FileText(path) == "into own\nstill open\n");
  unlink(path.c_str());
  rmdir(dir.c_str());
}

struct WriterArgument {
  int index;
};

const char kTail[] =
    "with a tail long enough to interleave if the lock did not hold";

void* WriteLines(void* argument) {
  int index = static_cast<WriterArgument*>(argument)->index;
  for (int i = 0; i < 200; ++i) {
    VeskLog(0, "writer %d line %d %s\n", index, i, kTail);
  }
  return nullptr;
}

TEST_CASE("writers on several threads never interleave within a line") {
  ChildResult result = RunInChild({}, [] {
    VeskLogStart();
    constexpr int kThreads = 4;
    pthread_t threads[kThreads];
    // One argument per thread, so each pointer stays valid and keeps its index while the loop goes
    // on; passing &t would let a thread see a later value.
    WriterArgument arguments[kThreads];
    for (int t = 0; t < kThreads; ++t) {
      arguments[t].index = t;
      pthread_create(&threads[t], nullptr, WriteLines, &arguments[t]);
    }
    // The joins keep the arguments array alive while threads read it, and keep the child from
    // exiting before the 4 * 200 = 800 lines are written.
    for (pthread_t& thread : threads) pthread_join(thread, nullptr);
  });
  CHECK(result.exit_status == 0);
  std::vector<std::string> lines = Lines(result.output);
  REQUIRE(lines.size() == 800);
  // Captures the thread id, the writer and the line number. The tail can be pasted in unescaped
  // because it holds just letters and spaces, and with regex_match a line cut or mixed with
  // another does not fit.
  const std::regex kLine(R"(^\[\d+,(\d+):[^\]]+\] writer (\d) line (\d+) )" +
                         std::string(kTail) + "$");
  // An empty string means that no line of this writer has been seen yet; its first line then fixes
  // the thread id that later ones must repeat.
  std::string thread_of_writer[4];
  int next_line[4] = {0, 0, 0, 0};
  for (const std::string& line : lines) {
    std::smatch match;
    CAPTURE(line);
    REQUIRE(std::regex_match(line, match, kLine));
    int writer = std::stoi(match[2]);
    // Each writer's lines come in order and name one thread.
    CHECK(std::stoi(match[3]) == next_line[writer]++);
    if (thread_of_writer[writer].empty()) thread_of_writer[writer] = match[1];
    CHECK(match[1] == thread_of_writer[writer]);
  }
  for (int w = 0; w < 4; ++w) {
    for (int v = w + 1; v < 4; ++v) {
      // Compares the six pairs of writers, so a thread id that is the same for two threads fails.
      CHECK(thread_of_writer[w] != thread_of_writer[v]);
    }
  }
}

}  // namespace
}  // namespace vesk

// Reading a module's crash line and symbolizing it with addr2line.
#include "host/module/crash_report.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/base/text_escape.h"
#include "platform/crash_handler.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

namespace {

using vesk::ScopedDescriptor;

// The most hex digits of one number: a 64-bit address.
constexpr size_t kMaxHexDigits = 16;
// The largest signal number Linux has.
constexpr int kMaxSignalNumber = 64;
// What is read of addr2line's answer: two lines per address, each at most
// a few kilobytes for the longest C++ names.
constexpr size_t kMaxSymbolizerOutputBytes = 64 * 1024;
// A name or file longer than this is cut where it is shown.
constexpr size_t kMaxNameBytes = 200;
// A function's whole name as the symbolizer gave it, parameters and all,
// is kept up to this.
constexpr size_t kMaxSymbolBytes = 4096;
// The address space addr2line may have: ample for a module's debug
// information.
constexpr rlim_t kMaxSymbolizerMemoryBytes = rlim_t{1} << 30;
// How many addr2line processes run at once, for all modules together: a
// page's many embeds of a module that crashes must not multiply that
// memory. A crash beyond them keeps its bare addresses.
constexpr int kMaxRunningSymbolizers = 2;
std::atomic<int> running_symbolizers{0};

// A place among the running symbolizers, while it is held.
class SymbolizerSlot {
 public:
  SymbolizerSlot()
      : held_(running_symbolizers.fetch_add(1) < kMaxRunningSymbolizers) {}
  ~SymbolizerSlot() { running_symbolizers.fetch_sub(1); }
  SymbolizerSlot(const SymbolizerSlot&) = delete;
  SymbolizerSlot& operator=(const SymbolizerSlot&) = delete;
  bool held() const { return held_; }

 private:
  const bool held_;
};

// A strict reader of the line: each step consumes exactly what it names.
class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}
  bool Literal(const char* text) {
    const size_t length = strlen(text);
    if (line_.compare(at_, length, text) != 0) return false;
    at_ += length;
    return true;
  }
  bool Decimal(int max, int* value) {
    int result = 0;
    size_t digits = 0;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
      if (digits == 0 && line_[at_] == '0') return false;  // no leading 0
      result = result * 10 + (line_[at_] - '0');
      if (result > max) return false;
      ++at_;
      ++digits;
    }
    *value = result;
    return digits > 0;
  }
  bool Hex(uint64_t* value) {
    if (!Literal("0x")) return false;
    uint64_t result = 0;
    size_t digits = 0;
    while (at_ < line_.size()) {
      const char c = line_[at_];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        break;
      }
      if (++digits > kMaxHexDigits) return false;
      result = (result << 4) | static_cast<uint64_t>(digit);
      ++at_;
    }
    *value = result;
    return digits > 0;
  }
  bool AtEnd() const { return at_ == line_.size(); }

 private:
  const std::string& line_;
  size_t at_ = 0;
};

// |text| cut to kMaxNameBytes.
std::string Cut(std::string text) {
  if (text.size() > kMaxNameBytes) text.resize(kMaxNameBytes);
  return text;
}

// The last path component of "dir/file.cc:12 (discriminator 3)", with the
// discriminator dropped: "file.cc:12"; empty for addr2line's "??:0" and
// "??:?".
std::string ShortLocation(std::string location) {
  const size_t note = location.find(" (");
  if (note != std::string::npos) location.resize(note);
  if (location.compare(0, 2, "??") == 0) return std::string();
  const size_t slash = location.rfind('/');
  if (slash != std::string::npos) location.erase(0, slash + 1);
  return Cut(std::move(location));
}

// "ns::Class::Method(int, char*) const" without its parameters and
// qualifiers: "ns::Class::Method". Names without a final parameter list
// (C functions, "??") stay as they are.
std::string WithoutParameters(const std::string& function) {
  std::string name = function;
  const std::string kConst = " const";
  if (name.size() > kConst.size() &&
      name.compare(name.size() - kConst.size(), kConst.size(), kConst) == 0) {
    name.resize(name.size() - kConst.size());
  }
  if (name.empty() || name.back() != ')') return function;
  int depth = 0;
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) {
      return i == 0 ? function : name.substr(0, i);
    }
  }
  return function;  // unbalanced: not a parameter list
}

std::string HexText(uint64_t value) {
  char text[24];
  snprintf(text, sizeof(text), "0x%llx",
           static_cast<unsigned long long>(value));
  return text;
}

// Runs addr2line with |arguments| and returns what it wrote to standard
// output, at most kMaxSymbolizerOutputBytes; empty when it could not run,
// failed, or missed the deadline (it is killed then).
std::string RunSymbolizer(const std::string& addr2line_path,
                          const std::vector<std::string>& arguments,
                          int timeout_ms) {
  int pipe_descs[2];
  if (pipe2(pipe_descs, O_CLOEXEC) != 0) return std::string();
  ScopedDescriptor read_end(pipe_descs[0]), write_end(pipe_descs[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(addr2line_path.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  char lang[] = "LANG=C";
  char* envp[] = {lang, nullptr};
  const char* null_path = "/dev/null";
  struct rlimit memory;
  if (getrlimit(RLIMIT_AS, &memory) != 0) return std::string();
  if (memory.rlim_max > kMaxSymbolizerMemoryBytes) {
    memory.rlim_max = kMaxSymbolizerMemoryBytes;
  }
  if (memory.rlim_cur > memory.rlim_max) memory.rlim_cur = memory.rlim_max;
  // Forked rather than spawned so that the child is limited before it runs:
  // the executable is the module author's, and a crafted one can make
  // addr2line allocate without bound well within the deadline.
  const pid_t child = fork();
  if (child < 0) return std::string();
  if (child == 0) {
    // The host has other threads: only calls that are safe after fork.
    const int null_in = open(null_path, O_RDONLY);
    const int null_out = open(null_path, O_WRONLY);
    const struct rlimit no_core = {0, 0};
    sigset_t none;
    sigemptyset(&none);
    if (null_in < 0 || null_out < 0 || dup2(null_in, 0) < 0 ||
        dup2(write_end.desc(), 1) < 0 || dup2(null_out, 2) < 0 ||
        setrlimit(RLIMIT_AS, &memory) != 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
      _exit(127);
    }
    // Nothing else of the host's reaches it, whether marked close-on-exec
    // or not.
    close_range(3, ~0U, 0);
    execve(addr2line_path.c_str(), argv.data(), envp);
    _exit(127);
  }
  write_end.Reset();

  std::string output;
  bool complete = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    struct pollfd entry = {read_end.desc(), POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(read_end.desc(), buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    if (output.size() + static_cast<size_t>(got) > kMaxSymbolizerOutputBytes) {
      break;  // more than any honest answer: not used
    }
    output.append(buffer, static_cast<size_t>(got));
  }
  // Ended or not, it is killed and reaped here; only its own pid is
  // waited for.
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete) return std::string();
  return output;
}

}  // namespace

bool ParseCrashLine(const std::string& line, CrashLine* crash) {
  if (line.size() > vesk::kMaxCrashLineBytes) return false;
  LineReader reader(line);
  CrashLine parsed;
  if (!reader.Literal(vesk::kCrashLinePrefix) || !reader.Literal("signal ") ||
      !reader.Decimal(kMaxSignalNumber, &parsed.signal_number) ||
      !reader.Literal(" base ") || !reader.Hex(&parsed.base) ||
      !reader.Literal(" pc")) {
    return false;
  }
  while (!reader.AtEnd()) {
    uint64_t address = 0;
    if (parsed.addresses.size() == vesk::kMaxCrashAddresses ||
        !reader.Literal(" ") || !reader.Hex(&address)) {
      return false;
    }
    parsed.addresses.push_back(address);
  }
  if (parsed.addresses.empty()) return false;
  *crash = std::move(parsed);
  return true;
}

bool ExecutableIdentity::operator==(const ExecutableIdentity& other) const {
  return known == other.known && device == other.device &&
         inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns;
}

ExecutableIdentity IdentifyExecutable(const std::string& path) {
  ExecutableIdentity identity;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) *
                             1000000000 +
                         info.st_mtim.tv_nsec;
  return identity;
}

std::vector<CrashFrame> SymbolizeCrash(const std::string& addr2line_path,
                                       const std::string& executable,
                                       const CrashLine& crash, int timeout_ms,
                                       const ExecutableIdentity& launched) {
  std::vector<CrashFrame> frames;
  // -f: the function's name, -C: demangled; then each address of the
  // executable file (the run-time address less the load bias).
  std::vector<std::string> arguments = {"-f", "-C", "-e", executable};
  for (size_t i = 0; i < crash.addresses.size(); ++i) {
    CrashFrame frame;
    frame.address = crash.addresses[i];
    frame.function = "??";
    frames.push_back(frame);
    uint64_t file_address = crash.addresses[i] - crash.base;
    if (i > 0 && file_address > 0) --file_address;  // inside the call
    arguments.push_back(HexText(file_address));
  }
  // The path is the host's own; an absolute one can never read as an
  // option.
  if (addr2line_path.empty() || executable.empty() || executable[0] != '/') {
    return frames;
  }
  if (launched.known && !(IdentifyExecutable(executable) == launched)) {
    return frames;
  }
  std::string output;
  {
    SymbolizerSlot slot;
    if (!slot.held()) return frames;
    output = RunSymbolizer(addr2line_path, arguments, timeout_ms);
  }
  // Two lines per address: the function, then file:line.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size() && lines.size() < 2 * frames.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) break;  // an unfinished answer: ignored
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != 2 * frames.size()) return frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::string function = lines[2 * i];
    if (function.empty()) function = "??";
    // Whole, for now: the exit message takes the name without its
    // parameters, which may lie past the cut of a shown name.
    if (function.size() > kMaxSymbolBytes) function.resize(kMaxSymbolBytes);
    frames[i].function = function;
    frames[i].location = ShortLocation(lines[2 * i + 1]);
  }
  return frames;
}

std::string DescribeCrashFrames(const std::vector<CrashFrame>& frames,
                                size_t max_frames) {
  std::string text;
  for (size_t i = 0; i < frames.size() && i < max_frames; ++i) {
    if (i > 0) text += " <- ";
    const bool unknown = frames[i].function == "??";
    text += unknown ? HexText(frames[i].address)
                    : Cut(WithoutParameters(frames[i].function));
    if (!frames[i].location.empty()) text += " (" + frames[i].location + ")";
  }
  if (frames.size() > max_frames) text += " <- ...";
  return text;
}

std::vector<std::string> CrashLogLines(const std::string& name,
                                       int signal_number,
                                       const std::vector<CrashFrame>& frames) {
  std::vector<std::string> lines;
  lines.push_back("vesk-host: " +
                  EscapeUtf8ForTerminal(name + " stack at signal " +
                                        std::to_string(signal_number) + ":") +
                  "\n");
  for (size_t i = 0; i < frames.size(); ++i) {
    std::string line = name + "   #" + std::to_string(i) + " " +
                       HexText(frames[i].address) + " " + Cut(frames[i].function);
    if (!frames[i].location.empty()) line += " (" + frames[i].location + ")";
    lines.push_back("vesk-host: " + EscapeUtf8ForTerminal(line) + "\n");
  }
  return lines;
}

}  // namespace vesk_host

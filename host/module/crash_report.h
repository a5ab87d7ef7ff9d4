// A module's crash report: the line its fatal-signal handler writes to
// standard error (platform/crash_handler.h gives the form), read strictly,
// and its addresses turned into function names and source lines of the
// module's executable by binutils' addr2line in a child process.
//
// The line comes from the module, so it is treated as hostile: a line that
// is not exactly of the form is no crash line, numbers are parsed digit by
// digit with their lengths bounded, and at most kMaxCrashAddresses
// addresses are taken. A module can forge the line, which only misdescribes
// its own death. The executable that addr2line reads is the path the host
// launched, never anything the module sent; addr2line runs as its own
// process with an argument vector (no shell), its memory and output
// bounded and a deadline after which it is killed, so that a malformed
// executable cannot crash or hang the host.
#ifndef HOST_MODULE_CRASH_REPORT_H_
#define HOST_MODULE_CRASH_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

// A crash line, parsed.
struct CrashLine {
  int signal_number = 0;
  uint64_t base = 0;  // the executable's load bias
  // The interrupted instruction, then return addresses (innermost first);
  // 1 to kMaxCrashAddresses of them.
  std::vector<uint64_t> addresses;
};

// Parses one line (without its newline). False, leaving |crash| as it was,
// for anything but the exact form: the prefix, a signal number from 1 to
// 64, "0x" and 1 to 16 lowercase hex digits for each number, single spaces,
// 1 to kMaxCrashAddresses addresses, nothing after them.
bool ParseCrashLine(const std::string& line, CrashLine* crash);

// One frame of a symbolized crash.
struct CrashFrame {
  uint64_t address = 0;  // as the module reported it
  std::string function;  // "CrashNow", or "??" where unknown
  std::string location;  // "crash_test_module.cc:25", or empty
};

// Looks the crash's addresses up in |executable| with the addr2line at
// |addr2line_path|, waiting at most |timeout_ms|. Return addresses are
// looked up one byte back, inside the call they return from. Every frame
// gets an entry; frames stay "??" where addr2line cannot be run, fails,
// or knows nothing, and while two other crashes are being looked up. Function
// names and file names are cut at 200 bytes; files are given by their last path
// component. What tells a file from another put at its path since: a module's
// executable may be rebuilt (under --watch, say) before its crash is read,
// and the new file's names would misdescribe the old program.
struct ExecutableIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const ExecutableIdentity& other) const;
};
// The identity of the file at |path| now; not known when it cannot be read.
ExecutableIdentity IdentifyExecutable(const std::string& path);

// |launched|, when known, is |executable|'s identity from before the
// module was started: a file that is no longer that one is not read, and
// the frames keep their addresses only.
std::vector<CrashFrame> SymbolizeCrash(const std::string& addr2line_path,
                                       const std::string& executable,
                                       const CrashLine& crash, int timeout_ms,
                                       const ExecutableIdentity& launched = {});

// "CrashNow (crash_test_module.cc:25) <- main (crash_test_module.cc:40)"
// for at most |max_frames| frames, with " <- ..." when there were more;
// functions without their parameter lists, and a frame nothing is known of
// as its address.
// Raw text as addr2line gave it: escape it before it reaches a terminal.
std::string DescribeCrashFrames(const std::vector<CrashFrame>& frames,
                                size_t max_frames);

// The host's log lines for a crash, each escaped and ended by '\n':
//   vesk-host: NAME stack at signal 11:
//   vesk-host: NAME   #0 0x55d0c0001234 CrashNow() (crash_test_module.cc:25)
// one a frame, with full names. The exit itself is told by whoever waits
// for the module; these lines say where it stood.
std::vector<std::string> CrashLogLines(const std::string& name,
                                       int signal_number,
                                       const std::vector<CrashFrame>& frames);

}  // namespace vesk_host

#endif  // HOST_MODULE_CRASH_REPORT_H_

// The host's module filter: one table of calls in both conventions, turned
// into a BPF program for the program the child executes.
#include "host/module/sandbox_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/seccomp_program.h"

namespace vesk_host {

namespace {

enum class Verdict {
  kAllow,
  // Ends the process.
  kKill,
  // ENOSYS, so that the C library falls back to a call the filter can
  // check (clone3 keeps its flags in memory the filter cannot read).
  kNoSuchCall,
  // A clone that makes a thread of this process.
  kThreadClone,
  // kill and tgkill: only to the module's own process.
  kOwnProcess,
  // The child's execve: the exact path address, else the process ends.
  kExecOnce,
  // ioctl: only TCGETS (isatty); never TIOCSTI or anything that changes
  // a device.
  kTerminalQuery,
  // The i386 multiplexed socket call, on existing sockets only.
  kExistingSocketCall,
  // fcntl: descriptor flags, status flags and locks; never a signal owner
  // (F_SETOWN with O_ASYNC aims a signal at any process of the user).
  kFileControl,
  // Only for the sanitizer build's runtime (its leak checker and its
  // memory checks); EPERM otherwise.
  kSanitizerRuntime,
};

struct Rule {
  const char* name;
  int x86_64_number;  // -1 where the call does not exist
  int i386_number;
  Verdict verdict;
};

// Every call the filter names; all others fail with EPERM.
constexpr Rule kRules[] = {
    // Files: the loader's and the emulator's start-up, the log file, the
    // working directory. The confined root and Landlock decide which.
    {"read", 0, 3, Verdict::kAllow},
    {"pread64", 17, 180, Verdict::kAllow},
    {"readv", 19, 145, Verdict::kAllow},
    {"write", 1, 4, Verdict::kAllow},
    {"writev", 20, 146, Verdict::kAllow},
    {"open", 2, 5, Verdict::kAllow},
    {"openat", 257, 295, Verdict::kAllow},
    {"close", 3, 6, Verdict::kAllow},
    {"fstat", 5, 108, Verdict::kAllow},
    {"fstat64", -1, 197, Verdict::kAllow},
    {"newfstatat", 262, 300, Verdict::kAllow},  // fstatat64 on i386
    {"stat", 4, 106, Verdict::kAllow},
    {"stat64", -1, 195, Verdict::kAllow},
    {"lstat", 6, 107, Verdict::kAllow},
    {"lstat64", -1, 196, Verdict::kAllow},
    {"statx", 332, 383, Verdict::kAllow},
    {"lseek", 8, 19, Verdict::kAllow},
    {"_llseek", -1, 140, Verdict::kAllow},
    {"access", 21, 33, Verdict::kAllow},
    {"faccessat", 269, 307, Verdict::kAllow},
    {"faccessat2", 439, 439, Verdict::kAllow},
    {"readlink", 89, 85, Verdict::kAllow},
    {"readlinkat", 267, 305, Verdict::kAllow},
    {"getdents", 78, 141, Verdict::kAllow},
    {"getdents64", 217, 220, Verdict::kAllow},
    {"fcntl", 72, 55, Verdict::kFileControl},
    {"fcntl64", -1, 221, Verdict::kFileControl},
    {"dup", 32, 41, Verdict::kAllow},
    {"dup2", 33, 63, Verdict::kAllow},
    {"dup3", 292, 330, Verdict::kAllow},
    {"getcwd", 79, 183, Verdict::kAllow},
    {"ioctl", 16, 54, Verdict::kTerminalQuery},
    {"poll", 7, 168, Verdict::kAllow},
    {"ppoll", 271, 309, Verdict::kAllow},
    {"ppoll_time64", -1, 414, Verdict::kAllow},
    // Memory.
    {"mmap", 9, 90, Verdict::kAllow},
    {"mmap2", -1, 192, Verdict::kAllow},
    {"munmap", 11, 91, Verdict::kAllow},
    {"mprotect", 10, 125, Verdict::kAllow},
    {"mremap", 25, 163, Verdict::kAllow},
    {"brk", 12, 45, Verdict::kAllow},
    {"madvise", 28, 219, Verdict::kAllow},
    {"membarrier", 324, 375, Verdict::kAllow},
    {"get_mempolicy", 239, 275, Verdict::kAllow},
    // Ids.
    {"getpid", 39, 20, Verdict::kAllow},
    {"gettid", 186, 224, Verdict::kAllow},
    {"getppid", 110, 64, Verdict::kAllow},
    {"getuid", 102, 24, Verdict::kAllow},
    {"geteuid", 107, 49, Verdict::kAllow},
    {"getgid", 104, 47, Verdict::kAllow},
    {"getegid", 108, 50, Verdict::kAllow},
    {"getuid32", -1, 199, Verdict::kAllow},
    {"geteuid32", -1, 201, Verdict::kAllow},
    {"getgid32", -1, 200, Verdict::kAllow},
    {"getegid32", -1, 202, Verdict::kAllow},
    {"getresuid", 118, 165, Verdict::kAllow},
    {"getresgid", 120, 171, Verdict::kAllow},
    {"getresuid32", -1, 209, Verdict::kAllow},
    {"getresgid32", -1, 211, Verdict::kAllow},
    // Process start-up, and the module arming its own filter.
    {"arch_prctl", 158, 384, Verdict::kAllow},
    {"set_tid_address", 218, 258, Verdict::kAllow},
    {"set_thread_area", 205, 243, Verdict::kAllow},
    {"get_thread_area", 211, 244, Verdict::kAllow},
    {"set_robust_list", 273, 311, Verdict::kAllow},
    {"rseq", 334, 386, Verdict::kAllow},
    {"prctl", 157, 172, Verdict::kAllow},
    {"seccomp", 317, 354, Verdict::kAllow},
    {"uname", 63, 122, Verdict::kAllow},
    {"sysinfo", 99, 116, Verdict::kAllow},
    {"getrlimit", 97, 76, Verdict::kAllow},
    {"ugetrlimit", -1, 191, Verdict::kAllow},
    // Without capabilities a process can only lower its own limits.
    {"prlimit64", 302, 340, Verdict::kAllow},
    {"getrusage", 98, 77, Verdict::kAllow},
    // Scheduling of its own threads.
    {"sched_getaffinity", 204, 242, Verdict::kAllow},
    {"sched_yield", 24, 158, Verdict::kAllow},
    {"getcpu", 309, 318, Verdict::kAllow},
    // Time.
    {"clock_gettime", 228, 265, Verdict::kAllow},
    {"clock_gettime64", -1, 403, Verdict::kAllow},
    {"clock_getres", 229, 266, Verdict::kAllow},
    {"clock_getres_time64", -1, 406, Verdict::kAllow},
    {"gettimeofday", 96, 78, Verdict::kAllow},
    {"time", 201, 13, Verdict::kAllow},
    {"nanosleep", 35, 162, Verdict::kAllow},
    {"clock_nanosleep", 230, 267, Verdict::kAllow},
    {"clock_nanosleep_time64", -1, 407, Verdict::kAllow},
    // Signals, to itself only.
    {"rt_sigaction", 13, 174, Verdict::kAllow},
    {"rt_sigprocmask", 14, 175, Verdict::kAllow},
    {"rt_sigreturn", 15, 173, Verdict::kAllow},
    {"sigreturn", -1, 119, Verdict::kAllow},
    {"sigaltstack", 131, 186, Verdict::kAllow},
    {"rt_sigsuspend", 130, 179, Verdict::kAllow},
    {"rt_sigtimedwait", 128, 177, Verdict::kAllow},
    {"rt_sigtimedwait_time64", -1, 421, Verdict::kAllow},
    {"rt_sigpending", 127, 176, Verdict::kAllow},
    {"kill", 62, 37, Verdict::kOwnProcess},
    {"tgkill", 234, 270, Verdict::kOwnProcess},
    // Threads and exit.
    {"clone", 56, 120, Verdict::kThreadClone},
    {"clone3", 435, 435, Verdict::kNoSuchCall},
    {"futex", 202, 240, Verdict::kAllow},
    {"futex_time64", -1, 422, Verdict::kAllow},
    {"exit", 60, 1, Verdict::kAllow},
    {"exit_group", 231, 252, Verdict::kAllow},
    {"restart_syscall", 219, 0, Verdict::kAllow},
    {"getrandom", 318, 355, Verdict::kAllow},
    // The inherited sockets: no new ones, no addresses.
    {"accept", 43, -1, Verdict::kAllow},
    {"accept4", 288, 364, Verdict::kAllow},
    {"sendmsg", 46, 370, Verdict::kAllow},
    {"recvmsg", 47, 372, Verdict::kAllow},
    {"sendto", 44, 369, Verdict::kAllow},
    {"recvfrom", 45, 371, Verdict::kAllow},
    {"shutdown", 48, 373, Verdict::kAllow},
    {"getsockopt", 55, 365, Verdict::kAllow},
    {"setsockopt", 54, 366, Verdict::kAllow},
    {"socketcall", -1, 102, Verdict::kExistingSocketCall},
    // Programs.
    {"execve", 59, 11, Verdict::kExecOnce},
    {"execveat", 322, 358, Verdict::kKill},
    // The sanitizer build's runtime: the leak checker traces the threads
    // from a helper; the type checks probe memory through a pipe.
    {"ptrace", 101, 26, Verdict::kSanitizerRuntime},
    {"pipe", 22, 42, Verdict::kSanitizerRuntime},
    {"pipe2", 293, 331, Verdict::kSanitizerRuntime},
    {"wait4", 61, 114, Verdict::kSanitizerRuntime},
    {"waitid", 247, 284, Verdict::kSanitizerRuntime},
};

// The i386 socketcall numbers of calls on an existing socket.
constexpr uint32_t kExistingSocketCalls[] = {
    5,   // accept
    6,   // getsockname
    7,   // getpeername
    9,   // send
    10,  // recv
    11,  // sendto
    12,  // recvfrom
    13,  // shutdown
    14,  // setsockopt
    15,  // getsockopt
    16,  // sendmsg
    17,  // recvmsg
    18,  // accept4
};

constexpr uint32_t kTerminalGetAttributes = 0x5401;  // TCGETS

// The fcntl commands a module's start-up and its C++ runtime use.
constexpr uint32_t kFileControlCommands[] = {
    0,     // F_DUPFD
    1,     // F_GETFD
    2,     // F_SETFD
    3,     // F_GETFL
    4,     // F_SETFL
    5,     // F_GETLK
    6,     // F_SETLK
    7,     // F_SETLKW
    12,    // F_GETLK64 (i386)
    13,    // F_SETLK64 (i386)
    14,    // F_SETLKW64 (i386)
    36,    // F_OFD_GETLK
    37,    // F_OFD_SETLK
    38,    // F_OFD_SETLKW
    1030,  // F_DUPFD_CLOEXEC
    1032,  // F_GETPIPE_SZ
};

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
constexpr uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;
constexpr uint16_t kLoad = BPF_LD | BPF_W | BPF_ABS;
constexpr uint16_t kJumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr uint16_t kReturn = BPF_RET | BPF_K;

using vesk::AppendThreadCloneCheck;
using vesk::Jump;
using vesk::kX32SyscallBit;
using vesk::Statement;

constexpr uint32_t ArgumentLow(int index) {
  return vesk::ArgumentLowOffset(index);
}
constexpr uint32_t ArgumentHigh(int index) {
  return vesk::ArgumentHighOffset(index);
}

using Program = std::vector<sock_filter>;

// Allow when argument |index| (its low 32 bits) is one of |values|, else
// |otherwise|.
void AppendArgumentIn(int index, const std::vector<uint32_t>& values,
                      uint32_t otherwise, Program* program) {
  program->push_back(Statement(kLoad, ArgumentLow(index)));
  const size_t count = values.size();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t if_true = static_cast<uint8_t>(count - i - 1);
    const uint8_t if_false = i + 1 == count ? 1 : 0;
    program->push_back(Jump(kJumpIfEqual, values[i], if_true, if_false));
  }
  program->push_back(Statement(kReturn, kAllow));
  program->push_back(Statement(kReturn, otherwise));
}

void AppendThreadClone(bool sanitizer_runtime, Program* program) {
  if (sanitizer_runtime) {
    // The leak checker's helper shares the memory but is no thread.
    program->push_back(Statement(kLoad, ArgumentLow(0)));
    program->push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1));
    program->push_back(Statement(kReturn, kAllow));
  }
  AppendThreadCloneCheck(kAllow, kRefuse, program);
}

// Allow an execve whose path is |path| (both halves), else end the process.
void AppendExecOnce(uint64_t path, Program* program) {
  program->push_back(Statement(kLoad, ArgumentLow(0)));
  program->push_back(
      Jump(kJumpIfEqual, static_cast<uint32_t>(path & 0xffffffffu), 0, 3));
  program->push_back(Statement(kLoad, ArgumentHigh(0)));
  program->push_back(
      Jump(kJumpIfEqual, static_cast<uint32_t>(path >> 32), 0, 1));
  program->push_back(Statement(kReturn, kAllow));
  program->push_back(Statement(kReturn, kKill));
}

void AppendVerdict(Verdict verdict, const SandboxFilterOptions& options,
                   bool i386, Program* program) {
  switch (verdict) {
    case Verdict::kAllow:
      program->push_back(Statement(kReturn, kAllow));
      return;
    case Verdict::kKill:
      program->push_back(Statement(kReturn, kKill));
      return;
    case Verdict::kNoSuchCall:
      program->push_back(Statement(kReturn, kNoSuchCall));
      return;
    case Verdict::kThreadClone:
      AppendThreadClone(options.sanitizer_runtime, program);
      return;
    case Verdict::kOwnProcess:
      AppendArgumentIn(0, {static_cast<uint32_t>(options.own_pid)}, kRefuse,
                       program);
      return;
    case Verdict::kExecOnce:
      // The 32-bit module's own exec is an x86-64 call (see the x86-64
      // prologue); after it, an i386 exec is never the child's.
      if (i386) {
        program->push_back(Statement(kReturn, kKill));
      } else {
        AppendExecOnce(reinterpret_cast<uintptr_t>(options.exec_path), program);
      }
      return;
    case Verdict::kTerminalQuery:
      AppendArgumentIn(1, {kTerminalGetAttributes}, kRefuse, program);
      return;
    case Verdict::kFileControl:
      AppendArgumentIn(1,
                       std::vector<uint32_t>(std::begin(kFileControlCommands),
                                             std::end(kFileControlCommands)),
                       kRefuse, program);
      return;
    case Verdict::kExistingSocketCall:
      AppendArgumentIn(0,
                       std::vector<uint32_t>(std::begin(kExistingSocketCalls),
                                             std::end(kExistingSocketCalls)),
                       kRefuse, program);
      return;
    case Verdict::kSanitizerRuntime:
      program->push_back(
          Statement(kReturn, options.sanitizer_runtime ? kAllow : kRefuse));
      return;
  }
}

// The table for one convention; the number is in the accumulator. Ends in
// EPERM for every call it does not name.
void AppendTable(bool i386, const SandboxFilterOptions& options,
                 Program* program) {
  for (const Rule& rule : kRules) {
    const int number = i386 ? rule.i386_number : rule.x86_64_number;
    if (number < 0) continue;
    Program block;
    AppendVerdict(rule.verdict, options, i386, &block);
    program->push_back(Jump(kJumpIfEqual, static_cast<uint32_t>(number), 0,
                            static_cast<uint8_t>(block.size())));
    program->insert(program->end(), block.begin(), block.end());
    // Every block ends in a return, so the accumulator still holds the
    // number for the next comparison.
  }
  program->push_back(Statement(kReturn, kRefuse));
}

}  // namespace

std::vector<sock_filter> BuildSandboxFilter(
    const SandboxFilterOptions& options) {
  Program program;
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, arch)));
  if (options.program == SandboxedProgram::kI386Module) {
    // i386 calls: the module's table. x86-64 calls: only the child's exec,
    // its error report and its exit.
    Program x86_64;
    x86_64.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
    x86_64.push_back(Jump(kJumpIfEqual, 59, 0, 6));  // execve
    {
      Program exec;
      AppendExecOnce(reinterpret_cast<uintptr_t>(options.exec_path), &exec);
      x86_64.insert(x86_64.end(), exec.begin(), exec.end());
    }
    x86_64.push_back(Jump(kJumpIfEqual, 1, 2, 0));    // write
    x86_64.push_back(Jump(kJumpIfEqual, 231, 1, 0));  // exit_group
    x86_64.push_back(Statement(kReturn, kKill));
    x86_64.push_back(Statement(kReturn, kAllow));
    // An i386 call skips the x86-64 part and its closing kill.
    program.push_back(Jump(kJumpIfEqual, AUDIT_ARCH_I386,
                           static_cast<uint8_t>(x86_64.size() + 2), 0));
    program.push_back(Jump(kJumpIfEqual, AUDIT_ARCH_X86_64, 0,
                           static_cast<uint8_t>(x86_64.size())));
    program.insert(program.end(), x86_64.begin(), x86_64.end());
    program.push_back(Statement(kReturn, kKill));
    program.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
    AppendTable(true, options, &program);
    return program;
  }
  program.push_back(Jump(kJumpIfEqual, AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(Statement(kReturn, kKill));
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
  program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, kX32SyscallBit, 0, 1));
  program.push_back(Statement(kReturn, kKill));
  AppendTable(false, options, &program);
  return program;
}

}  // namespace vesk_host

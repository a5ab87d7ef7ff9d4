// The module's seccomp-bpf syscall filter: one table of the calls it lets
// through, in both calling conventions, turned into a BPF program.
#include "platform/syscall_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/seccomp_program.h"

namespace vesk {
namespace {

// What the filter does with one call.
enum class Verdict {
  kAllow,
  // Ends the process: only an attack makes this call.
  kKill,
  // Reports ENOSYS, so that the C library falls back to a call the filter
  // can check (clone3 keeps its flags in memory the filter cannot read).
  kNoSuchCall,
  // Allowed on the writable descriptors only.
  kWritableDescsOnly,
  // Allowed when its flags make a thread of this process, never a process.
  kThreadClone,
  // The i386 multiplexed socket call: only accept, accept4, sendmsg,
  // recvmsg and shutdown.
  kMessageSocketCall,
  // Allowed when its first argument is this process's own id.
  kOwnProcess,
};

struct Rule {
  // The call's number in each convention; -1 where it does not exist.
  int x86_64_number;
  int i386_number;
  Verdict verdict;
};

// Every call the filter names; all others fail with EPERM. Kept in step
// with the runtime operations (runtime_linux.cc) and what glibc's threads,
// allocator and start-up need at run time.
constexpr Rule kRules[] = {
    // Message sockets: accept the browser's connection, send, receive.
    {43, -1, Verdict::kAllow},               // accept
    {288, 364, Verdict::kAllow},             // accept4
    {46, 370, Verdict::kAllow},              // sendmsg
    {47, 372, Verdict::kAllow},              // recvmsg
    {-1, 102, Verdict::kMessageSocketCall},  // socketcall
    // Waking an audio thread blocked on its sync socket when its stream
    // ends under it.
    {48, 373, Verdict::kAllow},  // shutdown
    // Descriptors: close, read (the audio sync socket), the size of shared
    // memory.
    {3, 6, Verdict::kAllow},     // close
    {0, 3, Verdict::kAllow},     // read
    {5, 108, Verdict::kAllow},   // fstat
    {-1, 197, Verdict::kAllow},  // fstat64
    // Writes: the log and debug output on standard output and error (and
    // the log file).
    {1, 4, Verdict::kWritableDescsOnly},     // write
    {20, 146, Verdict::kWritableDescsOnly},  // writev
    // Memory: shared-memory mappings, the allocator, thread stacks.
    {9, 90, Verdict::kAllow},    // mmap
    {-1, 192, Verdict::kAllow},  // mmap2
    {11, 91, Verdict::kAllow},   // munmap
    {10, 125, Verdict::kAllow},  // mprotect
    {12, 45, Verdict::kAllow},   // brk
    {28, 219, Verdict::kAllow},  // madvise
    {25, 163, Verdict::kAllow},  // mremap
    // Process and thread ids, time.
    {39, 20, Verdict::kAllow},    // getpid
    {186, 224, Verdict::kAllow},  // gettid
    {228, 265, Verdict::kAllow},  // clock_gettime
    {-1, 403, Verdict::kAllow},   // clock_gettime64
    {96, 78, Verdict::kAllow},    // gettimeofday
    {201, 13, Verdict::kAllow},   // time
    {230, 267, Verdict::kAllow},  // clock_nanosleep
    {-1, 407, Verdict::kAllow},   // clock_nanosleep_time64
    {35, 162, Verdict::kAllow},   // nanosleep
    {24, 158, Verdict::kAllow},   // sched_yield
    // The processors the module may use, to size its worker threads.
    {204, 242, Verdict::kAllow},  // sched_getaffinity
    // Exit.
    {60, 1, Verdict::kAllow},     // exit
    {231, 252, Verdict::kAllow},  // exit_group
    // Threads: creation and join, and what glibc does around them.
    {56, 120, Verdict::kThreadClone},  // clone
    {435, 435, Verdict::kNoSuchCall},  // clone3
    {273, 311, Verdict::kAllow},       // set_robust_list
    {334, 386, Verdict::kAllow},       // rseq
    {202, 240, Verdict::kAllow},       // futex
    {-1, 422, Verdict::kAllow},        // futex_time64
    {131, 186, Verdict::kAllow},       // sigaltstack
    {14, 175, Verdict::kAllow},        // rt_sigprocmask
    {13, 174, Verdict::kAllow},        // rt_sigaction
    {15, 173, Verdict::kAllow},        // rt_sigreturn
    {-1, 119, Verdict::kAllow},        // sigreturn
    {219, 0, Verdict::kAllow},         // restart_syscall
    // The crash handler sends a signal that no instruction repeats (abort,
    // a breakpoint) to its own thread again, for its default action.
    {234, 270, Verdict::kOwnProcess},  // tgkill
    {318, 355, Verdict::kAllow},       // getrandom
    // Only an attack runs programs or reaches into other processes.
    {59, 11, Verdict::kKill},    // execve
    {322, 358, Verdict::kKill},  // execveat
    {101, 26, Verdict::kKill},   // ptrace
    {310, 347, Verdict::kKill},  // process_vm_readv
    {311, 348, Verdict::kKill},  // process_vm_writev
};

// The i386 socketcall numbers the module uses.
constexpr uint32_t kSocketCallAccept = 5;
constexpr uint32_t kSocketCallSendmsg = 16;
constexpr uint32_t kSocketCallRecvmsg = 17;
constexpr uint32_t kSocketCallAccept4 = 18;
constexpr uint32_t kSocketCallShutdown = 13;

// Writable descriptors beyond this are ignored: each costs a comparison on
// every write, and a jump cannot reach past 255 instructions.
constexpr size_t kMaxWritableDescs = 16;

constexpr uint32_t kReturnAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kReturnKill = SECCOMP_RET_KILL_PROCESS;
constexpr uint32_t kReturnPermissionDenied = SECCOMP_RET_ERRNO | EPERM;
constexpr uint32_t kReturnNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;

// Appends: allow when the first argument is one of |values|, else EPERM.
void AppendFirstArgumentIn(const std::vector<uint32_t>& values,
                           std::vector<sock_filter>* program) {
  const size_t count = values.size();
  if (count == 0) {
    program->push_back(Statement(BPF_RET | BPF_K, kReturnPermissionDenied));
    return;
  }
  program->push_back(Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentLowOffset(0)));
  for (size_t i = 0; i < count; ++i) {
    // A match jumps to the allow after the last comparison; the last
    // mismatch skips it.
    const uint8_t if_true = static_cast<uint8_t>(count - i - 1);
    const uint8_t if_false = i + 1 == count ? 1 : 0;
    program->push_back(
        Jump(BPF_JMP | BPF_JEQ | BPF_K, values[i], if_true, if_false));
  }
  program->push_back(Statement(BPF_RET | BPF_K, kReturnAllow));
  program->push_back(Statement(BPF_RET | BPF_K, kReturnPermissionDenied));
}


// Appends the instructions that decide a call already matched by number.
// Each path ends in a return.
void AppendVerdict(Verdict verdict, const std::vector<uint32_t>& writable,
                   int own_pid, std::vector<sock_filter>* program) {
  switch (verdict) {
    case Verdict::kAllow:
      program->push_back(Statement(BPF_RET | BPF_K, kReturnAllow));
      return;
    case Verdict::kKill:
      program->push_back(Statement(BPF_RET | BPF_K, kReturnKill));
      return;
    case Verdict::kNoSuchCall:
      program->push_back(Statement(BPF_RET | BPF_K, kReturnNoSuchCall));
      return;
    case Verdict::kWritableDescsOnly:
      AppendFirstArgumentIn(writable, program);
      return;
    case Verdict::kThreadClone:
      AppendThreadCloneCheck(kReturnAllow, kReturnPermissionDenied, program);
      return;
    case Verdict::kMessageSocketCall:
      AppendFirstArgumentIn({kSocketCallAccept, kSocketCallSendmsg,
                             kSocketCallRecvmsg, kSocketCallAccept4,
                             kSocketCallShutdown},
                            program);
      return;
    case Verdict::kOwnProcess:
      AppendFirstArgumentIn(own_pid > 0
                                ? std::vector<uint32_t>{static_cast<uint32_t>(
                                      own_pid)}
                                : std::vector<uint32_t>{},
                            program);
      return;
  }
}

}  // namespace

SyscallArch NativeSyscallArch() {
#if defined(__x86_64__)
  return SyscallArch::kX86_64;
#elif defined(__i386__)
  return SyscallArch::kI386;
#else
#error "the syscall filter knows x86-64 and i386 only"
#endif
}

std::vector<sock_filter> BuildSyscallFilter(
    SyscallArch arch, const std::vector<int>& writable_descs, int own_pid) {
  const bool x86_64 = arch == SyscallArch::kX86_64;
  std::vector<uint32_t> writable;
  for (int desc : writable_descs) {
    if (desc >= 0 && writable.size() < kMaxWritableDescs) {
      writable.push_back(static_cast<uint32_t>(desc));
    }
  }
  const uint16_t kLoad = BPF_LD | BPF_W | BPF_ABS;
  std::vector<sock_filter> program;
  // A call in any other convention numbers its calls differently: end the
  // process rather than judge it by the wrong table.
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, arch)));
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K,
                         x86_64 ? AUDIT_ARCH_X86_64 : AUDIT_ARCH_I386, 1, 0));
  program.push_back(Statement(BPF_RET | BPF_K, kReturnKill));
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
  if (x86_64) {
    program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, kX32SyscallBit, 0, 1));
    program.push_back(Statement(BPF_RET | BPF_K, kReturnKill));
  }
  for (const Rule& rule : kRules) {
    const int number = x86_64 ? rule.x86_64_number : rule.i386_number;
    if (number < 0) continue;
    std::vector<sock_filter> block;
    AppendVerdict(rule.verdict, writable, own_pid, &block);
    // On a different number, skip this rule's block; the accumulator still
    // holds the number, since every block ends in a return.
    program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K,
                           static_cast<uint32_t>(number), 0,
                           static_cast<uint8_t>(block.size())));
    program.insert(program.end(), block.begin(), block.end());
  }
  program.push_back(Statement(BPF_RET | BPF_K, kReturnPermissionDenied));
  return program;
}

int ArmSyscallFilter(const std::vector<int>& writable_descs) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  std::vector<sock_filter> program =
      BuildSyscallFilter(NativeSyscallArch(), writable_descs, getpid());
  struct sock_fprog filter;
  filter.len = static_cast<unsigned short>(program.size());
  filter.filter = program.data();
  // TSYNC: every thread of the process, not only the calling one.
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC,
              &filter) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace vesk

// Tests of the module's syscall filter: its program run by a small BPF
// interpreter on calls of both conventions (so the i386 table is checked
// even where no i386 kernel runs it), and the filter armed in a forked
// child where the kernel takes it (not under qemu-i386, which refuses a
// guest's filter).
#include "platform/syscall_filter.h"

#include <doctest/doctest.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/testing/bpf_runner.h"

namespace vesk {
namespace {

// A malformed program (an unsupported instruction, a load outside the data, running off the end)
// fails the test case at the REQUIRE, so the initial 0 is never returned as if the filter had
// chosen it.
uint32_t RunFilter(const std::vector<sock_filter>& program,
                   const seccomp_data& data) {
  uint32_t verdict = 0;
  REQUIRE(RunBpfProgram(program, data, &verdict));
  return verdict;
}

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
// The low 16 bits of an ERRNO verdict carry the error number. The tests compare the whole value,
// so a refusal with a different error number counts as a mismatch too.
constexpr uint32_t kDenied = SECCOMP_RET_ERRNO | EPERM;
// Kept apart from kDenied because ENOSYS makes the C library fall back from clone3 to clone. The
// flags of clone arrive in an argument the filter can inspect, while those of clone3 sit in memory
// that a BPF program cannot read.
constexpr uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;

// The flags the C library passes to clone when it starts a thread. The tables also add a single
// extra flag to this set and expect a refusal, so a filter that merely looked for CLONE_THREAD
// would fail them.
constexpr uint64_t kThreadFlags =
    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
    CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// The process id the programs below are built for.
constexpr uint64_t kOwnPid = 1234;

// One row of a table. Only the first argument varies, as the descriptor, clone flags, process id
// or socketcall operation; CheckCalls leaves the other arguments zero.
struct Call {
  const char* name;
  int number;
  uint64_t first_argument;
  uint32_t verdict;
};

// The same calls in both conventions, with the verdict the filter gives.
const Call kX86_64Calls[] = {
    {"read", 0, 7, kAllow},
    {"write stdout", 1, 1, kAllow},
    {"write stderr", 1, 2, kAllow},
    {"write log file", 1, 9, kAllow},
    {"write stdin", 1, 0, kDenied},
    {"write other", 1, 5, kDenied},
    {"write high bits ignored", 1, 0xffffffff00000002ull, kAllow},
    {"writev stderr", 20, 2, kAllow},
    {"writev other", 20, 4, kDenied},
    {"open", 2, 0, kDenied},
    {"openat", 257, 0, kDenied},
    {"newfstatat", 262, 0, kDenied},
    {"fstat", 5, 4, kAllow},
    {"socket", 41, AF_INET, kDenied},
    {"connect", 42, 3, kDenied},
    {"accept4", 288, 3, kAllow},
    {"sendmsg", 46, 4, kAllow},
    {"recvmsg", 47, 4, kAllow},
    {"shutdown", 48, 4, kAllow},
    {"mmap", 9, 0, kAllow},
    {"clone thread", 56, kThreadFlags, kAllow},
    {"clone fork", 56, SIGCHLD, kDenied},
    {"clone vfork", 56, CLONE_VM | CLONE_VFORK | SIGCHLD, kDenied},
    {"clone thread with new namespace", 56, kThreadFlags | CLONE_NEWNET,
     kDenied},
    {"clone thread untraced", 56, kThreadFlags | CLONE_UNTRACED, kDenied},
    {"clone3", 435, 0, kNoSuchCall},
    {"fork", 57, 0, kDenied},
    {"vfork", 58, 0, kDenied},
    {"execve", 59, 0, kKill},
    {"execveat", 322, 0, kKill},
    {"ptrace", 101, 0, kKill},
    {"process_vm_readv", 310, 0, kKill},
    {"process_vm_writev", 311, 0, kKill},
    {"kill", 62, 1, kDenied},
    {"tgkill own process", 234, kOwnPid, kAllow},
    {"tgkill another process", 234, kOwnPid + 1, kDenied},
    {"prctl", 157, 0, kDenied},
    {"seccomp", 317, 0, kDenied},
    {"futex", 202, 0, kAllow},
    {"sched_getaffinity", 204, 0, kAllow},
    {"sched_setaffinity", 203, 0, kDenied},
    {"exit_group", 231, 0, kAllow},
    {"x32 read", 0x40000000, 0, kKill},
    {"x32 execve", 0x40000000 + 520, 0, kKill},
};

// For socketcall (102) the first argument selects the operation: 5 is accept and passes, 1 is
// socket and is refused. The direct socket calls (359 and up) are listed as well, since i386
// offers both routes and they must agree.
const Call kI386Calls[] = {
    {"read", 3, 7, kAllow},
    {"write stdout", 4, 1, kAllow},
    {"write log file", 4, 9, kAllow},
    {"write stdin", 4, 0, kDenied},
    {"writev stderr", 146, 2, kAllow},
    {"writev other", 146, 4, kDenied},
    {"open", 5, 0, kDenied},
    {"fstat64", 197, 4, kAllow},
    {"socketcall accept", 102, 5, kAllow},
    {"socketcall sendmsg", 102, 16, kAllow},
    {"socketcall recvmsg", 102, 17, kAllow},
    {"socketcall accept4", 102, 18, kAllow},
    {"socketcall shutdown", 102, 13, kAllow},
    {"socketcall socket", 102, 1, kDenied},
    {"socketcall connect", 102, 3, kDenied},
    {"socket", 359, AF_INET, kDenied},
    {"accept4", 364, 3, kAllow},
    {"sendmsg", 370, 4, kAllow},
    {"recvmsg", 372, 4, kAllow},
    {"shutdown", 373, 4, kAllow},
    {"mmap2", 192, 0, kAllow},
    {"clone thread", 120, kThreadFlags, kAllow},
    {"clone fork", 120, SIGCHLD, kDenied},
    {"clone3", 435, 0, kNoSuchCall},
    {"fork", 2, 0, kDenied},
    {"execve", 11, 0, kKill},
    {"execveat", 358, 0, kKill},
    {"ptrace", 26, 0, kKill},
    {"process_vm_readv", 347, 0, kKill},
    {"futex_time64", 422, 0, kAllow},
    {"sched_getaffinity", 242, 0, kAllow},
    {"sched_setaffinity", 241, 0, kDenied},
    {"clock_gettime64", 403, 0, kAllow},
    {"exit_group", 252, 0, kAllow},
    {"restart_syscall", 0, 0, kAllow},
    {"tgkill own process", 270, kOwnPid, kAllow},
    {"tgkill another process", 270, 1, kDenied},
};

// Builds one program and runs it on every row. |audit_arch| must be the kernel's constant for
// |arch|; otherwise the rows would meet the foreign-convention kill instead of their own verdicts.
void CheckCalls(SyscallArch arch, uint32_t audit_arch, const Call* calls,
                size_t count) {
  // These values are tied to the tables: 9 plays the log file, while 0, 4 and 5 are left out so
  // that writes to them are refused. The tgkill rows rely on kOwnPid in the same way.
  const std::vector<sock_filter> program =
      BuildSyscallFilter(arch, {1, 2, 9}, static_cast<int>(kOwnPid));
  REQUIRE(program.size() < BPF_MAXINSNS);
  for (size_t i = 0; i < count; ++i) {
    const Call& call = calls[i];
    // All rows share the one CHECK below, so the name is what identifies a failing row.
    CAPTURE(std::string(call.name));
    seccomp_data data;
    memset(&data, 0, sizeof(data));
    data.nr = call.number;
    data.arch = audit_arch;
    // The kernel hands over arguments as 64 bits, but a descriptor is a 32-bit int. The row with
    // 0xffffffff00000002 therefore counts as descriptor 2 and must be allowed.
    data.args[0] = call.first_argument;
    CHECK(RunFilter(program, data) == call.verdict);
  }
}

TEST_CASE("the x86-64 filter program gives each call its verdict") {
  CheckCalls(SyscallArch::kX86_64, AUDIT_ARCH_X86_64, kX86_64Calls,
             sizeof(kX86_64Calls) / sizeof(kX86_64Calls[0]));
}

TEST_CASE("the i386 filter program gives each call its verdict") {
  CheckCalls(SyscallArch::kI386, AUDIT_ARCH_I386, kI386Calls,
             sizeof(kI386Calls) / sizeof(kI386Calls[0]));
}

TEST_CASE("a call in the other convention ends the process") {
  struct Case {
    SyscallArch arch;
    uint32_t foreign_arch;
  };
  // The third case belongs to neither convention, so the filter has to accept its own convention
  // alone, not just reject the other one.
  const Case kCases[] = {
      {SyscallArch::kX86_64, AUDIT_ARCH_I386},
      {SyscallArch::kI386, AUDIT_ARCH_X86_64},
      {SyscallArch::kX86_64, AUDIT_ARCH_AARCH64},
  };
  for (const Case& c : kCases) {
    const std::vector<sock_filter> program = BuildSyscallFilter(c.arch, {2});
    seccomp_data data;
    memset(&data, 0, sizeof(data));
    data.arch = c.foreign_arch;
    // Includes read and write of both conventions (0 and 1 on x86-64, 3 and 4 on i386), so a
    // program that looked at the number before the convention would let some of them through.
    for (int number : {0, 1, 3, 4, 102, 202}) {
      CAPTURE(number);
      data.nr = number;
      CHECK(RunFilter(program, data) == kKill);
    }
  }
}

TEST_CASE("without writable descriptors every write is refused") {
  const std::vector<sock_filter> program =
      BuildSyscallFilter(NativeSyscallArch(), {});
  seccomp_data data;
  memset(&data, 0, sizeof(data));
  data.arch = NativeSyscallArch() == SyscallArch::kX86_64 ? AUDIT_ARCH_X86_64
                                                          : AUDIT_ARCH_I386;
  // SYS_write is this build's number, which is why the program and data.arch above must both
  // follow NativeSyscallArch().
  data.nr = SYS_write;
  for (uint64_t desc : {0, 1, 2, 3}) {
    data.args[0] = desc;
    CHECK(RunFilter(program, data) == kDenied);
  }
}

// The tables above name the calls by number; these are the numbers of this
// build's convention.
TEST_CASE("the call numbers of this build match the tables") {
#if defined(__x86_64__)
  // A mistyped number in a table would quietly test some other call; comparing with the system
  // headers catches that for the calls listed here.
  CHECK(SYS_read == 0);
  CHECK(SYS_write == 1);
  CHECK(SYS_writev == 20);
  CHECK(SYS_fstat == 5);
  CHECK(SYS_clone == 56);
  CHECK(SYS_clone3 == 435);
  CHECK(SYS_execve == 59);
  CHECK(SYS_execveat == 322);
  CHECK(SYS_ptrace == 101);
  CHECK(SYS_accept4 == 288);
  CHECK(SYS_sendmsg == 46);
  CHECK(SYS_recvmsg == 47);
  CHECK(SYS_socket == 41);
  CHECK(SYS_exit_group == 231);
  CHECK(SYS_sched_getaffinity == 204);
  CHECK(SYS_sched_setaffinity == 203);
#else
  CHECK(SYS_read == 3);
  CHECK(SYS_write == 4);
  CHECK(SYS_writev == 146);
  CHECK(SYS_fstat64 == 197);
  CHECK(SYS_clone == 120);
  CHECK(SYS_clone3 == 435);
  CHECK(SYS_execve == 11);
  CHECK(SYS_execveat == 358);
  CHECK(SYS_ptrace == 26);
  CHECK(SYS_socketcall == 102);
  CHECK(SYS_accept4 == 364);
  CHECK(SYS_sendmsg == 370);
  CHECK(SYS_recvmsg == 372);
  CHECK(SYS_socket == 359);
  CHECK(SYS_exit_group == 252);
  CHECK(SYS_sched_getaffinity == 242);
  CHECK(SYS_sched_setaffinity == 241);
#endif
}

// Exit statuses of the armed child.
constexpr int kChildNotArmed = 40;
// The statuses differ from each other and from 0, so the parent can tell a check that failed from
// a filter that could not be armed.
constexpr int kChildWrong = 41;
constexpr int kChildRight = 42;

// The 7 written here is what ArmedChild looks for after the join, as proof that the thread really
// ran.
void* ThreadRoutine(void* argument) {
  *static_cast<int*>(argument) = 7;
  return nullptr;
}

// In the child: arms the filter, then checks what still works and what is
// refused. Only raw calls after arming: the exit status says the outcome.
[[noreturn]] void ArmedChild() {
  if (ArmSyscallFilter({1, 2}) != 0) _exit(kChildNotArmed);
  bool right = true;
  // Cleared before each refused call, so that an EPERM left by the previous one cannot satisfy the
  // next check.
  errno = 0;
  right &= open("/etc/hostname", O_RDONLY) < 0 && errno == EPERM;
  errno = 0;
  right &= socket(AF_UNIX, SOCK_STREAM, 0) < 0 && errno == EPERM;
  errno = 0;
  right &= write(0, "x", 1) < 0 && errno == EPERM;
  errno = 0;
  // Made as a raw call because the C library's fork() may go through clone instead, which would
  // leave this entry untested.
  right &= syscall(SYS_fork) < 0 && errno == EPERM;
  right &= getpid() > 0;
  void* block = malloc(1 << 20);  // a mapping of its own
  right &= block != nullptr;
  free(block);
  int value = 0;
  pthread_t thread;
  // The order matters: |value| is read only once the join has succeeded, so the thread's write is
  // complete by then.
  right &= pthread_create(&thread, nullptr, ThreadRoutine, &value) == 0 &&
           pthread_join(thread, nullptr) == 0 && value == 7;
  right &= Runtime().processor_count() >= 1;
  cpu_set_t mask;
  right &= sched_getaffinity(0, sizeof(mask), &mask) == 0;
  // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from the
  // test process.
  _exit(right ? kChildRight : kChildWrong);
}

// Runs |child| in a process of its own, since an armed filter would otherwise stay on the test
// runner. |child| must not return, or the copy would carry on into the parent's code below. The
// result is the raw wait status, to be decoded with the W* macros.
int RunChild(void (*child)()) {
  pid_t pid = fork();
  REQUIRE(pid >= 0);
  if (pid == 0) child();
  int status = 0;
  REQUIRE(waitpid(pid, &status, 0) == pid);
  return status;
}

TEST_CASE("an armed process keeps threads and memory and loses the rest") {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime reads /proc when a thread starts, which the
  // filter refuses; the sanitizer build's modules never arm it either.
  return;
#endif
  const int status = RunChild(ArmedChild);
  // A child killed by the filter, for instance because a needed call got the kill verdict, fails
  // here, before its exit status is read.
  REQUIRE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kChildNotArmed) {
    // qemu-i386 refuses a guest's filter; nothing more to see here.
    MESSAGE("the syscall filter cannot be armed here");
    return;
  }
  CHECK(WEXITSTATUS(status) == kChildRight);
}

[[noreturn]] void ExecChild() {
  if (ArmSyscallFilter({1, 2}) != 0) _exit(kChildNotArmed);
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  char* const envp[] = {nullptr};
  // Returns only on failure, which then leads to kChildWrong. If the program did run, the child
  // would exit normally with its status; either way the test's WIFSIGNALED check fails.
  execve(argv[0], argv, envp);
  _exit(kChildWrong);
}

TEST_CASE("an armed process that executes a program is killed") {
  const int status = RunChild(ExecChild);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildNotArmed) {
    MESSAGE("the syscall filter cannot be armed here");
    return;
  }
  REQUIRE(WIFSIGNALED(status));
  // SECCOMP_RET_KILL_PROCESS ends the process as if by SIGSYS, which sets it apart from a crash by
  // another signal.
  CHECK(WTERMSIG(status) == SIGSYS);
}

}  // namespace
}  // namespace vesk

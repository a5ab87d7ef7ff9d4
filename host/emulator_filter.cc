// The emulator process's syscall filter, as a BPF program.
#include "host/emulator_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/syscall.h>

namespace vesk_host {

namespace {

sock_filter Statement(uint16_t code, uint32_t k) {
  return sock_filter{code, 0, 0, k};
}

sock_filter Jump(uint16_t code, uint32_t k, uint8_t if_true, uint8_t if_false) {
  return sock_filter{code, if_true, if_false, k};
}

constexpr uint16_t kLoad = BPF_LD | BPF_W | BPF_ABS;
constexpr uint16_t kJumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr uint16_t kReturn = BPF_RET | BPF_K;
constexpr uint32_t kX32SyscallBit = 0x40000000;

// Offsets of the low and high halves of a call argument (little-endian).
constexpr uint32_t ArgumentLow(int index) {
  return static_cast<uint32_t>(offsetof(struct seccomp_data, args) + 8 * index);
}
constexpr uint32_t ArgumentHigh(int index) { return ArgumentLow(index) + 4; }

// Calls refused with EPERM: the emulator never needs them for itself, and
// a guest that makes them reaches beyond its connection.
constexpr int kRefusedCalls[] = {
    SYS_socket, SYS_socketpair, SYS_connect, SYS_bind,
    SYS_listen, SYS_fork,       SYS_vfork,
};

// Calls that end the process.
constexpr int kKilledCalls[] = {
    SYS_execveat,
    SYS_ptrace,
    SYS_process_vm_readv,
    SYS_process_vm_writev,
};

}  // namespace

std::vector<sock_filter> BuildEmulatorFilter(const void* exec_path) {
  const uint64_t path = reinterpret_cast<uintptr_t>(exec_path);
  const uint32_t kAllow = SECCOMP_RET_ALLOW;
  const uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  const uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
  std::vector<sock_filter> program;
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, arch)));
  program.push_back(Jump(kJumpIfEqual, AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(Statement(kReturn, kKill));
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
  program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, kX32SyscallBit, 0, 1));
  program.push_back(Statement(kReturn, kKill));
  for (int number : kRefusedCalls) {
    program.push_back(Jump(kJumpIfEqual, static_cast<uint32_t>(number), 0, 1));
    program.push_back(Statement(kReturn, kRefuse));
  }
  for (int number : kKilledCalls) {
    program.push_back(Jump(kJumpIfEqual, static_cast<uint32_t>(number), 0, 1));
    program.push_back(Statement(kReturn, kKill));
  }
  // execve: only with the child's own path pointer.
  program.push_back(Jump(kJumpIfEqual, SYS_execve, 0, 6));
  program.push_back(Statement(kLoad, ArgumentLow(0)));
  program.push_back(
      Jump(kJumpIfEqual, static_cast<uint32_t>(path & 0xffffffffu), 0, 3));
  program.push_back(Statement(kLoad, ArgumentHigh(0)));
  program.push_back(
      Jump(kJumpIfEqual, static_cast<uint32_t>(path >> 32), 0, 1));
  program.push_back(Statement(kReturn, kAllow));
  program.push_back(Statement(kReturn, kKill));
  // clone: threads only (the emulator runs guest threads as its own);
  // a new process is refused. clone3 hides its flags from the filter, so
  // it reports ENOSYS and the C library falls back to clone.
  program.push_back(Statement(kLoad, offsetof(struct seccomp_data, nr)));
  program.push_back(Jump(kJumpIfEqual, SYS_clone3, 0, 1));
  program.push_back(Statement(kReturn, SECCOMP_RET_ERRNO | ENOSYS));
  program.push_back(Jump(kJumpIfEqual, SYS_clone, 0, 3));
  program.push_back(Statement(kLoad, ArgumentLow(0)));
  program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  program.push_back(Statement(kReturn, kRefuse));
  program.push_back(Statement(kReturn, kAllow));
  return program;
}

}  // namespace vesk_host

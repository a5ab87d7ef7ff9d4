// The pieces that every seccomp-bpf program of the system is built from:
// instructions, the offsets of call arguments, and the test that a clone
// makes a thread of the process rather than a new process. The module's own
// filter (platform/syscall_filter.cc) and the filter the host puts on every
// module (host/module/sandbox_filter.cc) share them.
#ifndef PLATFORM_SECCOMP_PROGRAM_H_
#define PLATFORM_SECCOMP_PROGRAM_H_

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vesk {

// Thread creation as glibc does it: CLONE_THREAD with the shared memory,
// files, filesystem data and signal handlers of the process.
constexpr uint32_t kThreadCloneRequired = CLONE_VM | CLONE_FS | CLONE_FILES |
                                          CLONE_SIGHAND | CLONE_THREAD |
                                          CLONE_SYSVSEM;
// Flags a thread creation may add; any other flag (a new namespace,
// tracing, vfork, a pidfd) is refused.
constexpr uint32_t kThreadCloneOptional = CLONE_SETTLS | CLONE_PARENT_SETTID |
                                          CLONE_CHILD_CLEARTID |
                                          CLONE_CHILD_SETTID;

// The x32 calls of an x86-64 kernel carry this bit in their number.
constexpr uint32_t kX32SyscallBit = 0x40000000;

// The low and high 32 bits of call argument |index| (little-endian; the
// low half is the whole of an int argument, and the kernel ignores the high
// half of clone's flags as well).
constexpr uint32_t ArgumentLowOffset(int index) {
  return static_cast<uint32_t>(offsetof(struct seccomp_data, args) + 8 * index);
}
constexpr uint32_t ArgumentHighOffset(int index) {
  return ArgumentLowOffset(index) + 4;
}

inline sock_filter Statement(uint16_t code, uint32_t k) {
  return sock_filter{code, 0, 0, k};
}

inline sock_filter Jump(uint16_t code, uint32_t k, uint8_t if_true,
                        uint8_t if_false) {
  return sock_filter{code, if_true, if_false, k};
}

// Appends the end of a clone's decision: return |allow| when its flags make
// a thread (every required flag, nothing but optional ones besides), else
// |refuse|.
inline void AppendThreadCloneCheck(uint32_t allow, uint32_t refuse,
                                   std::vector<sock_filter>* program) {
  const uint16_t kLoad = BPF_LD | BPF_W | BPF_ABS;
  const uint16_t kJumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
  program->push_back(Statement(kLoad, ArgumentLowOffset(0)));
  program->push_back(Statement(BPF_ALU | BPF_AND | BPF_K,
                               ~(kThreadCloneRequired | kThreadCloneOptional)));
  // Any flag outside the two sets: refuse (the last instruction).
  program->push_back(Jump(kJumpIfEqual, 0, 0, 4));
  program->push_back(Statement(kLoad, ArgumentLowOffset(0)));
  program->push_back(
      Statement(BPF_ALU | BPF_AND | BPF_K, kThreadCloneRequired));
  program->push_back(Jump(kJumpIfEqual, kThreadCloneRequired, 0, 1));
  program->push_back(Statement(BPF_RET | BPF_K, allow));
  program->push_back(Statement(BPF_RET | BPF_K, refuse));
}

}  // namespace vesk

#endif  // PLATFORM_SECCOMP_PROGRAM_H_

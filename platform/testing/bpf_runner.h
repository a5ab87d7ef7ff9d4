// Runs a seccomp BPF program on one call as the kernel would, for tests of
// syscall filters: the instructions the filters here use (load a word of
// the call's data, AND, jump if equal, jump if any bit set, return).
#ifndef PLATFORM_TESTING_BPF_RUNNER_H_
#define PLATFORM_TESTING_BPF_RUNNER_H_

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {

// The program's return value for |data| in |*verdict|. False when the
// program uses another instruction, loads outside the data, jumps past its
// end or runs off it without returning.
inline bool RunBpfProgram(const std::vector<sock_filter>& program,
                          const seccomp_data& data, uint32_t* verdict) {
  uint32_t accumulator = 0;
  size_t pc = 0;
  while (pc < program.size()) {
    const sock_filter& op = program[pc];
    ++pc;
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k % 4 != 0 || op.k + 4 > sizeof(data)) return false;
        std::memcpy(&accumulator, reinterpret_cast<const char*>(&data) + op.k,
                    4);
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        accumulator &= op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += accumulator == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (accumulator & op.k) != 0 ? op.jt : op.jf;
        break;
      case BPF_RET | BPF_K:
        *verdict = op.k;
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace vesk

#endif  // PLATFORM_TESTING_BPF_RUNNER_H_

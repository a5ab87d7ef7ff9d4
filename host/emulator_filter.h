// The seccomp-bpf filter the host puts on the emulator (qemu-i386) that runs
// a 32-bit module where the kernel cannot. The emulator makes the guest's
// calls as its own, with the x86-64 numbers, and refuses the guest's own
// filter; so the host filters the emulator process instead, as far as the
// emulator itself can live with it: no sockets made or connected, no new
// processes, no ptrace or reaching into other processes, and no program
// executed but the emulator itself. The emulator must still open files
// (its start-up and the guest program), so files are not filtered.
//
// The filter is installed in the forked child just before it executes the
// emulator, so that exec must pass it: the filter allows exactly one
// execve, the one whose path argument is the address the child passes.
// Any later execve, whose path the guest supplies from its own 32-bit
// address space, names another address and ends the process.
#ifndef HOST_EMULATOR_FILTER_H_
#define HOST_EMULATOR_FILTER_H_

#include <linux/filter.h>

#include <vector>

namespace vesk_host {

// The program for an x86-64 emulator process; |exec_path| is the address
// of the path the child passes to its execve of the emulator.
std::vector<sock_filter> BuildEmulatorFilter(const void* exec_path);

}  // namespace vesk_host

#endif  // HOST_EMULATOR_FILTER_H_

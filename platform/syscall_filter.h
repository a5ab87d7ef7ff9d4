// The module's syscall filter: a seccomp-bpf program that lets through only
// the Linux calls behind the runtime operations (and what the C library
// needs to run threads and allocate memory), fails every other call with
// EPERM, and ends the process on the calls only an attack makes (exec,
// ptrace, reading or writing another process's memory), on a foreign
// calling convention (i386 calls from an x86-64 process and the reverse)
// and on x32 calls.
//
// Once armed the filter holds for every thread of the process and for the
// rest of its life; it cannot be lifted. A module arms it after its log has
// started (the log file is opened then) and before it accepts the browser's
// connection.
#ifndef PLATFORM_SYSCALL_FILTER_H_
#define PLATFORM_SYSCALL_FILTER_H_

#include <linux/filter.h>

#include <vector>

namespace vesk {

// The two calling conventions the module is built for.
enum class SyscallArch { kX86_64, kI386 };

// The calling convention of this build.
SyscallArch NativeSyscallArch();

// The filter program for |arch|: it accepts only calls made in that
// convention. write and writev are allowed on |writable_descs| only
// (standard output and error, and a log file), at most 16 of them; tgkill
// only to the process |own_pid| (none when it is not positive).
std::vector<sock_filter> BuildSyscallFilter(
    SyscallArch arch, const std::vector<int>& writable_descs,
    int own_pid = 0);

// Sets no_new_privs and installs the filter for this build's convention on
// every thread of the process. 0, or the error number of the refused step
// (for example EINVAL or ENOSYS where an emulator does not pass the filter
// on to the kernel).
int ArmSyscallFilter(const std::vector<int>& writable_descs);

}  // namespace vesk

#endif  // PLATFORM_SYSCALL_FILTER_H_

// The seccomp-bpf filter the host installs on every module in the forked
// child just before it executes the module (or the emulator that runs it),
// whatever the module executable is and whether or not it arms its own
// filter later (which can only narrow this one).
//
// It lets through what the dynamic loader, the C and C++ runtimes, the
// emulator and the module's runtime operations need: reading and mapping
// files (which files, the confined root and Landlock decide), memory,
// threads, time, signal handling, and the inherited sockets (accept, send,
// receive, shutdown). It refuses with EPERM everything else, among them
// new sockets (socket, socketpair, connect, bind, listen), new processes
// (fork, vfork, clone without CLONE_THREAD; clone3 answers ENOSYS so that
// the C library falls back to clone), signals to any process but the
// module's own (kill and tgkill only with the module's pid inside its
// namespace, tkill never), ptrace, mount and the other namespace and
// privilege calls, process_vm_readv/writev, and every ioctl but the
// terminal query of isatty. execve passes for the child's own exec,
// recognised by the address of its path; any other ends the process, as
// do execveat, calls in a foreign calling convention and x32 calls. (An
// x86-64 module that maps memory at that address could pass again, but
// only to run one of its root's files: its working directory is noexec
// and Landlock lets it execute its program files alone.)
//
// A native 32-bit module makes i386 calls after its exec, which itself is
// an x86-64 call of the child: its program accepts the x86-64 exec (and the
// child's error report and exit) and then only i386 calls. The emulator
// makes the guest's calls as its own, in the x86-64 convention.
#ifndef HOST_MODULE_SANDBOX_FILTER_H_
#define HOST_MODULE_SANDBOX_FILTER_H_

#include <linux/filter.h>

#include <vector>

namespace vesk_host {

// What the child executes.
enum class SandboxedProgram {
  kX86_64Module,
  kI386Module,
  // qemu-i386 (an x86-64 program) running a 32-bit module.
  kEmulator,
};

struct SandboxFilterOptions {
  SandboxedProgram program = SandboxedProgram::kX86_64Module;
  // The address of the path the child passes to its execve.
  const void* exec_path = nullptr;
  // The module's process id as the module sees it (inside its pid
  // namespace, or the real one without).
  int own_pid = 0;
  // The sanitizer build's runtime: its leak checker stops the module's
  // threads from a helper process that shares its memory and traces them,
  // and its type checks probe memory through a pipe: clone with CLONE_VM,
  // ptrace, wait4/waitid and pipe/pipe2 are let through for it.
  bool sanitizer_runtime = false;
};

std::vector<sock_filter> BuildSandboxFilter(
    const SandboxFilterOptions& options);

}  // namespace vesk_host

#endif  // HOST_MODULE_SANDBOX_FILTER_H_

// What the host confines each module process with before it runs: a minimal
// environment, a fresh empty working directory of its own, resource limits
// and no_new_privs. The module's syscall filter is armed by the module
// itself; the environment tells it whether the host wants it on.
#ifndef HOST_MODULE_MODULE_CONFINEMENT_H_
#define HOST_MODULE_MODULE_CONFINEMENT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

struct ModuleConfinement {
  // Address space of a module in MiB (RLIMIT_AS); 0 leaves it unlimited.
  // A module under the emulator gets kEmulatorAddressSpaceMb more, for the
  // emulator's own reservations.
  int64_t memory_mb = 1024;
  // Open descriptors (RLIMIT_NOFILE): the module may hold descriptors
  // numbered below this; 0 leaves it as it is. Room for the images the
  // host lets a module hold at once (kMaxModuleDescriptors) and more.
  int64_t open_files = 512;
  // Processes and threads of the module's user (RLIMIT_NPROC). The kernel
  // counts every process of the user against it, not only the module's,
  // so 0 (the default) keeps the limit the host has.
  int64_t processes = 0;
  // Ask the module to arm its syscall filter. Off only for debugging; the
  // host's own layers (host/module/module_sandbox.h) hold either way.
  bool syscall_filter = true;
  // Run 32-bit modules under qemu-i386 even where the kernel runs them.
  bool emulate_i386 = false;
  // Start modules even where the kernel refuses the host's syscall filter.
  bool allow_unconfined = false;
};

// What the emulator needs beyond the guest program's own memory: its code
// translation buffer and its reservations for the guest's address space.
constexpr int64_t kEmulatorAddressSpaceMb = 4096;

// The module's environment, "NAME=value" each: LANG=C, every variable of
// |host_environment| whose name starts with VESK (the log, debug switches,
// test settings) except VESK_SYSCALL_FILTER, which is set from
// |syscall_filter| and |emulated| instead: "off" when the filter is not
// wanted, "if-supported" under the emulator (which does not hand a guest's
// filter to the kernel), and absent (required) otherwise. A relative
// VESKLOG is made absolute against |host_directory|, since the module runs
// in a directory of its own.
std::vector<std::string> ModuleEnvironment(const char* const* host_environment,
                                           bool emulated, bool syscall_filter,
                                           const std::string& host_directory);

// Makes a fresh, empty, private (0700) directory for one module under
// TMPDIR (or /tmp). Empty with |error| set on failure.
std::string MakeModuleDirectory(std::string* error);

// Removes a module's directory with whatever the module left in it, never
// following a symbolic link out of it.
void RemoveModuleDirectory(const std::string& path);

}  // namespace vesk_host

#endif  // HOST_MODULE_MODULE_CONFINEMENT_H_

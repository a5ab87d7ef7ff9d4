// The forked side of a module launch: everything between the host's clone
// and the module's exec, with async-signal-safe system calls only (the
// host has other threads; the parent prepared every string and table).
//
// The first child is host code, never executed over: in its new user,
// mount, pid, network, IPC, UTS and cgroup namespaces it maps the host's
// user to uid and gid 1000 (a root host writes the maps itself, keeping
// the first child root and the module nobody outside), builds the module's
// root (RootPlan) and its tmpfs working directory, mounts a fresh /proc for
// the namespace where needed, pivots into the root and forks the module. As
// pid 1 of the namespace it reaps, and when the module ends it writes the
// module's wait status to the host and exits, which ends every process left
// in the namespace. It exits as well when the host goes, however it ends
// (SIGKILL included): it watches a pidfd of the host process
// (HostAliveDescriptor), which no thread's exit sets off, unlike a
// parent-death signal. The module, pid 2
// (abort() and other signals to itself work as anywhere), sets its limits,
// drops the capability bounding set, sets no_new_privs, applies Landlock
// and the seccomp filter, and executes the program: a uid that is not 0
// keeps no capability across exec.
#ifndef HOST_MODULE_SANDBOX_CHILD_H_
#define HOST_MODULE_SANDBOX_CHILD_H_

#include <linux/filter.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>

#include "host/module/sandbox_landlock.h"
#include "host/module/sandbox_root.h"

namespace vesk_host {

// The steps the child reports when one fails, with its errno.
enum class SandboxStep : int {
  kDescriptors = 1,
  kUserMap,
  kSession,
  kMountPrivate,
  kMountRoot,
  kBuildRoot,
  kMountWork,
  kMountProc,
  kPivotRoot,
  kWorkDirectory,
  kForkModule,
  kLimits,
  kNoNewPrivs,
  kLandlock,
  kSeccomp,
  kExec,
};

// What a failed step is called in the host's error message.
const char* SandboxStepName(SandboxStep step);

// The report the child writes to the error pipe when a step fails.
struct SandboxFailure {
  int step;
  int error_number;
};

// The module's pid inside its own pid namespace: the first child of the
// namespace's init.
constexpr int kModulePidInNamespace = 2;
// The uid and gid the module has inside its user namespace.
constexpr int kModuleUid = 1000;
// What they are outside when the host runs as root: the host's own ids
// would make the module global root.
constexpr int kUnprivilegedOuterId = 65534;
// Stands for the module's pid in a filter built before the module exists
// (no pid namespace): the child replaces it with its own.
constexpr int kOwnPidPlaceholder = 0x7FFFFFF0;

struct SandboxChildSetup {
  // Descriptors of the parent. The module gets |null_desc| as 0,
  // |stdout_desc| as 1, |stderr_desc| as 2 and |listener| as 3.
  int listener = -1;
  int null_desc = -1;
  int stdout_desc = -1;
  int stderr_desc = -1;
  // Close-on-exec: failures (SandboxFailure), the module's wait status,
  // and HostAliveDescriptor().
  int error_desc = -1;
  int status_desc = -1;
  int host_alive_desc = -1;

  char* const* argv = nullptr;
  char* const* envp = nullptr;

  // Namespaces and the root: when false the module runs in the host's
  // file system with |work_directory| (a host directory) as its working
  // directory.
  bool namespaces = false;
  const char* uid_map = nullptr;  // "1000 <host euid> 1"
  const char* gid_map = nullptr;
  // A root host: the host writes the maps ("0 0 1" for the init, and
  // "1000 65534 1"), since a process may map only its own ids; the module
  // takes uid and gid 1000 and drops its groups before its exec.
  bool maps_by_parent = false;
  // The empty host directory the root tmpfs is mounted on.
  const char* staging = nullptr;
  const RootStep* root_steps = nullptr;
  size_t root_step_count = 0;
  // The staged working directory and /proc (null: no /proc), and the
  // working directory's path inside the root.
  const char* staged_work = nullptr;
  const char* staged_proc = nullptr;
  const char* work_directory = nullptr;

  // RLIM_INFINITY leaves a limit as it is.
  rlim_t address_space_bytes = RLIM_INFINITY;
  rlim_t open_files = RLIM_INFINITY;
  rlim_t processes = RLIM_INFINITY;

  // Null: not applied.
  const LandlockChildPlan* landlock = nullptr;
  const struct sock_fprog* filter = nullptr;
  // Replace kOwnPidPlaceholder in |filter| with the module's pid.
  bool patch_own_pid = false;
};

// Clones the first child with the namespaces |setup| asks for and runs it.
// In the parent: the child's pid, or -1 with errno set.
pid_t CloneSandboxInit(const SandboxChildSetup& setup);

}  // namespace vesk_host

#endif  // HOST_MODULE_SANDBOX_CHILD_H_

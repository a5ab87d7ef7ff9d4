// The confinement the host applies to every module, whatever its program:
// which layers this kernel offers (probed once per process), and the
// preparation of one launch (the root, the Landlock rules, the seccomp
// filter and the child's setup), which host/module/sandbox_child.cc then carries
// out in the forked child.
#ifndef HOST_MODULE_MODULE_SANDBOX_H_
#define HOST_MODULE_MODULE_SANDBOX_H_

#include <linux/filter.h>

#include <memory>
#include <string>
#include <vector>

#include "host/module/module_confinement.h"
#include "host/module/sandbox_child.h"
#include "host/module/sandbox_landlock.h"
#include "host/module/sandbox_root.h"

namespace vesk_host {

// The layers this kernel lets the host apply.
struct ConfinementSupport {
  // User, mount, pid, network, IPC, UTS and cgroup namespaces with a
  // user mapping, private mounts, tmpfs and a fresh /proc.
  bool namespaces = false;
  std::string namespaces_problem;
  int landlock_abi = 0;  // 0: none
  bool seccomp = false;
  std::string seccomp_problem;
};

// Probes once (in a short-lived child) and keeps the answer.
const ConfinementSupport& ProbeConfinement();

// "namespaces, landlock ABI 11, seccomp": the layers present.
std::string DescribeConfinementLayers(const ConfinementSupport& support);
// One sentence per missing layer, saying what modules then lack.
std::vector<std::string> ConfinementWarnings(const ConfinementSupport& support);

// A descriptor that becomes ready in a module's init when the host process
// has gone, however it ended (SIGKILL too): a pidfd of the host, or on
// kernels without pidfds the read end of a pipe whose write end the host
// keeps for its whole life.
int HostAliveDescriptor();

// Everything one launch needs, prepared in the parent.
class ModuleSandbox {
 public:
  struct Request {
    // The module program (absolute) and its arguments after the name.
    std::string module_path;
    std::vector<std::string> arguments;
    // qemu-i386 when the module runs emulated; empty otherwise.
    std::string emulator_path;
    std::vector<std::string> environment;
    // The fresh empty host directory: the root's mount point, and the
    // working directory's path inside the root.
    std::string staging;
    const ModuleConfinement* confinement = nullptr;
  };

  // False with |error| set (one clause, for "cannot start module 'x': ")
  // when the launch cannot be prepared.
  bool Prepare(const Request& request, const ConfinementSupport& support,
               std::string* error);
  // The child's setup, descriptors still to be filled in.
  SandboxChildSetup& setup() { return setup_; }

 private:
  bool AddProgram(const std::string& path, std::string* error);

  std::vector<std::string> argv_strings_;
  std::vector<char*> argv_;
  std::vector<std::string> envp_strings_;
  std::vector<char*> envp_;
  std::string uid_map_, gid_map_, staging_, staged_work_, staged_proc_,
      work_directory_;
  std::unique_ptr<RootPlan> root_;
  std::unique_ptr<LandlockRules> landlock_;
  std::vector<std::string> load_files_;
  std::vector<sock_filter> filter_program_;
  struct sock_fprog filter_ = {0, nullptr};
  SandboxChildSetup setup_;
};

// True in the sanitizer build, whose modules need /proc and their leak
// checker's tracing (host/module/sandbox_filter.h).
bool SanitizerBuild();

}  // namespace vesk_host

#endif  // HOST_MODULE_MODULE_SANDBOX_H_

// Probing the confinement layers and preparing a module's launch.
#include "host/module/module_sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "host/module/elf_dependencies.h"
#include "host/module/sandbox_filter.h"

namespace vesk_host {

namespace {

constexpr char kLoaderCache[] = "/etc/ld.so.cache";
constexpr char kLocalTime[] = "/etc/localtime";

// The probe child's exit status: a bit per layer that worked.
constexpr int kProbeNamespaces = 1;
constexpr int kProbeSeccomp = 2;

bool WriteText(const char* path, const char* text) {
  int desc = open(path, O_WRONLY | O_CLOEXEC);
  if (desc < 0) return false;
  const size_t length = strlen(text);
  bool ok = write(desc, text, length) == static_cast<ssize_t>(length);
  close(desc);
  return ok;
}

// Runs in the probe child (async-signal-safe calls only): the steps of a
// real launch that need the kernel's consent, on throw-away namespaces.
[[noreturn]] void ProbeChild(bool namespaces, const char* uid_map,
                             const char* gid_map) {
  int result = 0;
  if (namespaces && WriteText("/proc/self/setgroups", "deny") &&
      WriteText("/proc/self/uid_map", uid_map) &&
      WriteText("/proc/self/gid_map", gid_map) &&
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            nullptr) == 0 &&
      mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") == 0) {
    result |= kProbeNamespaces;
  }
  struct sock_filter allow = {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW};
  struct sock_fprog filter = {1, &allow};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0) {
    result |= kProbeSeccomp;
  }
  _exit(result);
}

// Forks the probe child (raw, as the launcher does) and returns its
// result bits, or -1 with errno set when it could not be forked.
int RunProbe(bool namespaces) {
  const std::string uid_map =
      std::to_string(kModuleUid) + " " + std::to_string(geteuid()) + " 1";
  const std::string gid_map =
      std::to_string(kModuleUid) + " " + std::to_string(getegid()) + " 1";
  const unsigned long flags =
      namespaces ? CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET |
                       CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP
                 : 0;
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = static_cast<pid_t>(
      syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0));
  if (pid == 0) ProbeChild(namespaces, uid_map.c_str(), gid_map.c_str());
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    errno = fork_errno;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

ConfinementSupport Probe() {
  ConfinementSupport support;
  int result = RunProbe(true);
  if (result < 0) {
    support.namespaces_problem =
        std::string("new namespaces refused: ") + strerror(errno);
    result = RunProbe(false);
  } else if ((result & kProbeNamespaces) == 0) {
    support.namespaces_problem =
        "the user mapping or the mounts were refused in new namespaces";
  }
  support.namespaces = result > 0 && (result & kProbeNamespaces) != 0;
  support.seccomp = result > 0 && (result & kProbeSeccomp) != 0;
  if (!support.seccomp) {
    support.seccomp_problem = "seccomp filters are refused";
  }
  support.landlock_abi = LandlockAbiVersion();
  return support;
}

std::vector<char*> PointerList(std::vector<std::string>* texts) {
  std::vector<char*> pointers;
  for (std::string& text : *texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

rlim_t LimitOrInfinity(int64_t value, int64_t unit) {
  return value > 0 ? static_cast<rlim_t>(value) * static_cast<rlim_t>(unit)
                   : RLIM_INFINITY;
}

bool IsScript(const std::string& path) {
  int desc = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (desc < 0) return false;
  char start[2] = {0, 0};
  bool script = read(desc, start, 2) == 2 && start[0] == '#' && start[1] == '!';
  close(desc);
  return script;
}

// Under a root host the module is nobody outside its namespace: a file
// it loads must be readable, the program it executes executable, by all.
bool OpenToModule(const std::string& path, bool execute, std::string* error) {
  struct stat info;
  const mode_t wanted = execute ? (S_IROTH | S_IXOTH) : S_IROTH;
  if (stat(path.c_str(), &info) != 0 || (info.st_mode & wanted) != wanted) {
    *error = path + " is not " +
             (execute ? "readable and executable" : "readable") +
             " by all, and a root host's module runs as nobody";
    return false;
  }
  return true;
}

}  // namespace

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

const ConfinementSupport& ProbeConfinement() {
  static std::once_flag once;
  static ConfinementSupport support;
  std::call_once(once, [] { support = Probe(); });
  return support;
}

std::string DescribeConfinementLayers(const ConfinementSupport& support) {
  std::vector<std::string> layers;
  if (support.namespaces) layers.push_back("namespaces");
  if (support.landlock_abi > 0) {
    layers.push_back("landlock ABI " + std::to_string(support.landlock_abi));
  }
  if (support.seccomp) layers.push_back("seccomp");
  std::string text;
  for (const std::string& layer : layers) {
    text += (text.empty() ? "" : ", ") + layer;
  }
  return text.empty() ? "none" : text;
}

std::vector<std::string> ConfinementWarnings(
    const ConfinementSupport& support) {
  std::vector<std::string> warnings;
  if (!support.namespaces) {
    warnings.push_back(
        "no namespaces for modules (" + support.namespaces_problem +
        "): they see the host's files, processes and network, held back "
        "only by the other layers");
  }
  if (support.landlock_abi == 0) {
    warnings.push_back(
        "no Landlock on this kernel: modules' file access is limited by "
        "their namespace's root alone");
  } else if (support.landlock_abi < 6) {
    warnings.push_back("Landlock ABI " + std::to_string(support.landlock_abi) +
                       (support.landlock_abi < 4
                            ? ": no TCP or signal scoping for modules"
                            : ": no signal or abstract socket scoping for "
                              "modules"));
  }
  if (!support.seccomp) {
    warnings.push_back("no seccomp (" + support.seccomp_problem +
                       "): modules are refused unless "
                       "--allow-unconfined-modules is given");
  }
  return warnings;
}

int HostAliveDescriptor() {
  static std::once_flag once;
  static int desc = -1;
  std::call_once(once, [] {
    // A pidfd of the host process itself: readable once every thread of
    // the host has gone, whatever other process holds what.
    desc = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (desc >= 0) return;
    // Older kernels: a pipe whose write end only the host holds (and
    // processes it forks without executing anything).
    int pipe_descs[2];
    if (pipe2(pipe_descs, O_CLOEXEC) == 0) {
      desc = pipe_descs[0];
      // pipe_descs[1] stays open, unused, until the process ends.
    }
  });
  return desc;
}

bool ModuleSandbox::AddProgram(const std::string& path, std::string* error) {
  std::string why;
  if (!root_->AddFile(path, false, &why)) {
    *error = why;
    return false;
  }
  load_files_.push_back(path);
  ElfLoadSet load_set;
  ElfObjectInfo info;
  if (!ReadElfObject(path, &info, &why)) {
    // Not a program the loader starts: the kernel decides at exec (a
    // script's interpreter is not in the root).
    if (IsScript(path)) {
      *error =
          "it is a script, and its interpreter is not in the module's "
          "confined root (a module is an ELF executable)";
      return false;
    }
    return true;
  }
  if (!FindElfLoadSet(path, &load_set, &why)) {
    *error = why;
    return false;
  }
  const bool as_nobody = setup_.namespaces && geteuid() == 0;
  if (as_nobody && !OpenToModule(path, path == argv_strings_[0], error)) {
    return false;
  }
  for (const std::string& file : load_set.files) {
    if (as_nobody && !OpenToModule(file, false, error)) return false;
    if (!root_->AddFile(file, false, &why)) {
      *error = why;
      return false;
    }
    load_files_.push_back(file);
  }
  return true;
}

bool ModuleSandbox::Prepare(const Request& request,
                            const ConfinementSupport& support,
                            std::string* error) {
  const ModuleConfinement& confinement = *request.confinement;
  const bool emulated = !request.emulator_path.empty();
  argv_strings_.clear();
  if (emulated) argv_strings_.push_back(request.emulator_path);
  argv_strings_.push_back(request.module_path);
  argv_strings_.insert(argv_strings_.end(), request.arguments.begin(),
                       request.arguments.end());
  envp_strings_ = request.environment;
  argv_ = PointerList(&argv_strings_);
  envp_ = PointerList(&envp_strings_);
  staging_ = request.staging;
  work_directory_ = request.staging;

  setup_ = SandboxChildSetup();
  setup_.argv = argv_.data();
  setup_.envp = envp_.data();
  setup_.namespaces = support.namespaces;
  setup_.staging = staging_.c_str();
  setup_.work_directory = work_directory_.c_str();

  // The files: the programs and their libraries, the loader's cache, the
  // time zone, and a log file named by the host's environment.
  root_.reset(new RootPlan(staging_));
  load_files_.clear();
  if (emulated && !AddProgram(request.emulator_path, error)) return false;
  if (!AddProgram(request.module_path, error)) return false;
  std::vector<std::string> read_files;
  for (const char* path : {kLoaderCache, kLocalTime}) {
    struct stat info;
    std::string ignored;
    if (stat(path, &info) == 0 && root_->AddFile(path, false, &ignored)) {
      read_files.push_back(path);
    }
  }
  std::string log_file;
  for (const std::string& variable : request.environment) {
    if (variable.compare(0, 8, "VESKLOG=") == 0 && variable.size() > 9 &&
        variable[8] == '/') {
      // The module appends to it; the host makes it if need be.
      const std::string path = variable.substr(8);
      int desc =
          open(path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               0644);
      // A root host's module is nobody: a log the host makes is its.
      if (desc >= 0 && geteuid() == 0 && setup_.namespaces &&
          fchown(desc, kUnprivilegedOuterId, kUnprivilegedOuterId) != 0) {
        close(desc);
        desc = -1;
      }
      if (desc < 0 && errno == EEXIST) {
        desc = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
      }
      std::string ignored;
      if (desc >= 0) {
        close(desc);
        if (root_->AddFile(path, true, &ignored)) log_file = path;
      }
    }
  }
  const bool needs_proc = emulated || SanitizerBuild();
  root_->AddDirectory(work_directory_);
  if (needs_proc) root_->AddDirectory("/proc");
  staged_work_ = root_->Staged(work_directory_);
  staged_proc_ = root_->Staged("/proc");
  setup_.root_steps = root_->steps();
  setup_.root_step_count = root_->step_count();
  setup_.staged_work = staged_work_.c_str();
  setup_.staged_proc =
      support.namespaces && needs_proc ? staged_proc_.c_str() : nullptr;
  if (geteuid() == 0) {
    // The init stays the host's root to build the root; the module is
    // nobody outside its namespace.
    const std::string module_map = std::to_string(kModuleUid) + " " +
                                   std::to_string(kUnprivilegedOuterId) +
                                   " 1\n";
    uid_map_ = "0 0 1\n" + module_map;
    gid_map_ = "0 0 1\n" + module_map;
    setup_.maps_by_parent = true;
  } else {
    uid_map_ =
        std::to_string(kModuleUid) + " " + std::to_string(geteuid()) + " 1";
    gid_map_ =
        std::to_string(kModuleUid) + " " + std::to_string(getegid()) + " 1";
  }
  setup_.uid_map = uid_map_.c_str();
  setup_.gid_map = gid_map_.c_str();

  // Limits.
  const int64_t memory_mb =
      confinement.memory_mb > 0 && emulated
          ? confinement.memory_mb + kEmulatorAddressSpaceMb
          : confinement.memory_mb;
  setup_.address_space_bytes = LimitOrInfinity(memory_mb, 1024 * 1024);
  // The sanitizer build's modules reserve terabytes of shadow address
  // space at start; an address-space limit would abort them there.
  if (SanitizerBuild()) setup_.address_space_bytes = RLIM_INFINITY;
  setup_.open_files = LimitOrInfinity(confinement.open_files, 1);
  setup_.processes = LimitOrInfinity(confinement.processes, 1);

  // Landlock: the bound files by their final paths.
  landlock_.reset(new LandlockRules(support.landlock_abi));
  for (const std::string& file : root_->bound_files()) {
    bool program_file = true;
    for (const std::string& path : read_files) {
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved) != nullptr && file == resolved) {
        program_file = false;
      }
    }
    if (file == log_file) {
      landlock_->AddWriteFile(file);
    } else if (program_file) {
      landlock_->AddLoadFile(file);
    } else {
      landlock_->AddReadFile(file);
    }
  }
  landlock_->AddWorkTree(work_directory_);
  // Its own /proc, or without namespaces the host's: the emulator and the
  // sanitizer runtime read their own maps there.
  if (needs_proc) landlock_->AddReadTree("/proc");
  setup_.landlock = support.landlock_abi > 0 ? &landlock_->plan() : nullptr;

  // The seccomp filter.
  setup_.filter = nullptr;
  if (support.seccomp) {
    SandboxFilterOptions options;
    ElfObjectInfo info;
    std::string ignored;
    const bool i386 = ReadElfObject(request.module_path, &info, &ignored) &&
                      info.elf_class == 32;
    options.program = emulated ? SandboxedProgram::kEmulator
                      : i386   ? SandboxedProgram::kI386Module
                               : SandboxedProgram::kX86_64Module;
    options.exec_path = setup_.argv[0];
    // The emulator reserves the guest's 4 GiB low in its address space: a
    // path the filter lets through must lie above, where the guest cannot
    // point.
    if (emulated &&
        reinterpret_cast<uintptr_t>(setup_.argv[0]) < (uint64_t{1} << 33)) {
      *error = "the emulator's path lies where its guest could name it";
      return false;
    }
    // Without a pid namespace the child writes its own pid over the
    // placeholder before it installs the filter.
    options.own_pid =
        support.namespaces ? kModulePidInNamespace : kOwnPidPlaceholder;
    setup_.patch_own_pid = !support.namespaces;
    options.sanitizer_runtime = SanitizerBuild();
    filter_program_ = BuildSandboxFilter(options);
    filter_.len = static_cast<unsigned short>(filter_program_.size());
    filter_.filter = filter_program_.data();
    setup_.filter = &filter_;
  } else if (!confinement.allow_unconfined) {
    *error =
        "this kernel refuses the host's syscall filter for modules "
        "(--allow-unconfined-modules starts them without it)";
    return false;
  }
  return true;
}

}  // namespace vesk_host

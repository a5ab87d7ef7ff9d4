// The module's namespace init and the module child before its exec, and
// CloneSandboxInit, which forks them.
//
// Everything that runs after the fork runs in a copy of a process with
// other threads: it may make async-signal-safe calls only. No allocation
// (no new, no std::string, no malloc), no locks (no stdio, no logging), no
// C library call that is not async-signal-safe; whatever it needs (paths,
// argv, the environment, the root's steps, the filter) the parent prepared
// in SandboxChildSetup. A failed step is reported by writing a
// SandboxFailure to the error pipe and calling _exit. Only the parent's
// half of CloneSandboxInit, after the fork returns, may allocate.
#include "host/module/sandbox_child.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vesk_host {

namespace {

// Where the child keeps its own descriptors while it places the module's.
constexpr int kScratchDesc = 100;
constexpr unsigned long kNamespaceFlags =
    CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC |
    CLONE_NEWUTS | CLONE_NEWCGROUP;
// The root holds directories, links and empty mount points only; the
// working directory gets room for a few small files.
constexpr char kRootOptions[] = "mode=0755,size=1m,nr_inodes=4096";
constexpr char kWorkOptions[] = "mode=0700,size=16m,nr_inodes=1024";
// The module owns its working directory (ids inside the namespace).
constexpr char kWorkOwnerOptions[] =
    "mode=0700,size=16m,nr_inodes=1024,uid=1000,gid=1000";
// /proc shows the namespace's processes (those the module may trace) and
// nothing else: no /proc/sys, no system-wide files.
constexpr char kProcOptions[] = "subset=pid,hidepid=invisible";
constexpr unsigned long kProcFlags =
    MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;

[[noreturn]] void Fail(int error_desc, SandboxStep step) {
  SandboxFailure failure = {static_cast<int>(step), errno};
  ssize_t ignored = write(error_desc, &failure, sizeof(failure));
  (void)ignored;
  _exit(127);
}

// A raw fork: no atfork handlers and no C library locks, which another
// thread of the host may have held when it forked.
pid_t RawFork(unsigned long flags) {
  return static_cast<pid_t>(
      syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0));
}

bool WriteText(const char* path, const char* text) {
  int desc = open(path, O_WRONLY | O_CLOEXEC);
  if (desc < 0) return false;
  const size_t length = strlen(text);
  bool ok = write(desc, text, length) == static_cast<ssize_t>(length);
  int saved = errno;
  close(desc);
  errno = saved;
  return ok;
}

// Closes every descriptor from 4 up except |keep| (sorted ascending).
void CloseAllExcept(const int* keep, int count) {
  unsigned int from = 4;
  for (int i = 0; i <= count; ++i) {
    unsigned int to = i < count ? static_cast<unsigned int>(keep[i]) : ~0u;
    if (to > from) {
      if (syscall(SYS_close_range, from, to - 1, 0u) != 0) {
        const unsigned int last = to == ~0u ? 65536u : to;
        for (unsigned int desc = from; desc < last; ++desc) close(desc);
      }
    }
    if (i < count) from = static_cast<unsigned int>(keep[i]) + 1;
  }
}

void SortThree(int* a) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2 - i; ++j) {
      if (a[j] > a[j + 1]) {
        int t = a[j];
        a[j] = a[j + 1];
        a[j + 1] = t;
      }
    }
  }
}

void ResetSignalHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      sigaction(number, &action, nullptr);
    }
  }
}

bool LimitResource(int resource, rlim_t value) {
  if (value == RLIM_INFINITY) return true;
  struct rlimit limit;
  limit.rlim_cur = value;
  limit.rlim_max = value;
  return setrlimit(resource, &limit) == 0;
}

void BuildRoot(const SandboxChildSetup& setup, int error_desc) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Fail(error_desc, SandboxStep::kMountPrivate);
  }
  if (mount("tmpfs", setup.staging, "tmpfs", MS_NOSUID | MS_NODEV,
            kRootOptions) != 0) {
    Fail(error_desc, SandboxStep::kMountRoot);
  }
  for (size_t i = 0; i < setup.root_step_count; ++i) {
    const RootStep& step = setup.root_steps[i];
    bool ok = true;
    switch (step.kind) {
      case RootStep::kDirectory:
        ok = mkdir(step.path, 0755) == 0 || errno == EEXIST;
        break;
      case RootStep::kSymlink:
        ok = symlink(step.source, step.path) == 0;
        break;
      case RootStep::kBind: {
        int desc = open(step.path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = desc >= 0;
        if (ok) close(desc);
        ok = ok &&
             mount(step.source, step.path, nullptr, MS_BIND, nullptr) == 0 &&
             mount(nullptr, step.path, nullptr,
                   MS_BIND | MS_REMOUNT | step.remount_flags, nullptr) == 0;
        break;
      }
    }
    if (!ok) Fail(error_desc, SandboxStep::kBuildRoot);
  }
  if (mount("tmpfs", setup.staged_work, "tmpfs",
            MS_NOSUID | MS_NODEV | MS_NOEXEC,
            setup.maps_by_parent ? kWorkOwnerOptions : kWorkOptions) != 0) {
    Fail(error_desc, SandboxStep::kMountWork);
  }
  // A fresh /proc shows only this namespace's processes; it has to be
  // mounted while the host's /proc is still in view.
  // A kernel without those options gets the whole of it, read-only.
  if (setup.staged_proc != nullptr &&
      mount("proc", setup.staged_proc, "proc", kProcFlags, kProcOptions) != 0 &&
      mount("proc", setup.staged_proc, "proc", kProcFlags, nullptr) != 0) {
    Fail(error_desc, SandboxStep::kMountProc);
  }
  // The root becomes the tmpfs; the host's file system is detached.
  if (chdir(setup.staging) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
      umount2(".", MNT_DETACH) != 0 || chdir("/") != 0) {
    Fail(error_desc, SandboxStep::kPivotRoot);
  }
  if (mount(nullptr, "/", nullptr,
            MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
            nullptr) != 0) {
    Fail(error_desc, SandboxStep::kMountRoot);
  }
}

void NoteChild(int) {}

[[noreturn]] void RunModule(const SandboxChildSetup& setup, int error_desc,
                            pid_t init_pid) {
  // The module dies with its init, also without a pid namespace.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != init_pid) {
    _exit(127);
  }
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  // Hard limits too, so that the module cannot raise them again.
  if (!LimitResource(RLIMIT_AS, setup.address_space_bytes) ||
      !LimitResource(RLIMIT_NOFILE, setup.open_files) ||
      !LimitResource(RLIMIT_NPROC, setup.processes)) {
    Fail(error_desc, SandboxStep::kLimits);
  }
  // Capabilities held in the new user namespace go at exec (the uid is not
  // 0); the bounding set and the ambient set go now, so that nothing can
  // bring one back. Without the namespace there is nothing to drop.
  for (int capability = 0; capability < 64; ++capability) {
    prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  // The init is the namespace's root; the module is not. The calls
  // themselves, not glibc's wrappers: those change every thread the C
  // library believes the process has, and a raw fork of a threaded host
  // keeps its list of the host's threads, so they would wait for threads
  // that are not here.
  if (setup.maps_by_parent &&
      (syscall(SYS_setgroups, 0, nullptr) != 0 ||
       syscall(SYS_setresgid, kModuleUid, kModuleUid, kModuleUid) != 0 ||
       syscall(SYS_setresuid, kModuleUid, kModuleUid, kModuleUid) != 0)) {
    Fail(error_desc, SandboxStep::kUserMap);
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    Fail(error_desc, SandboxStep::kNoNewPrivs);
  }
  if (setup.landlock != nullptr) {
    int error = ApplyLandlock(*setup.landlock);
    if (error != 0) {
      errno = error;
      Fail(error_desc, SandboxStep::kLandlock);
    }
  }
  if (setup.filter != nullptr && setup.patch_own_pid) {
    // The child's copy of the program, not the parent's.
    const uint32_t own_pid = static_cast<uint32_t>(getpid());
    for (unsigned short i = 0; i < setup.filter->len; ++i) {
      sock_filter& op = setup.filter->filter[i];
      if (op.code == (BPF_JMP | BPF_JEQ | BPF_K) &&
          op.k == static_cast<uint32_t>(kOwnPidPlaceholder)) {
        op.k = own_pid;
      }
    }
  }
  if (setup.filter != nullptr &&
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, setup.filter) != 0) {
    Fail(error_desc, SandboxStep::kSeccomp);
  }
  execve(setup.argv[0], setup.argv, setup.envp);
  Fail(error_desc, SandboxStep::kExec);
}

[[noreturn]] void RunInit(const SandboxChildSetup& setup, int maps_ready) {
  ResetSignalHandlers();
  if (maps_ready >= 0) {
    // The host writes the maps, then one byte.
    char byte;
    if (read(maps_ready, &byte, 1) != 1) {
      errno = EPERM;
      Fail(setup.error_desc, SandboxStep::kUserMap);
    }
    close(maps_ready);
  }
  int own[3] = {fcntl(setup.error_desc, F_DUPFD_CLOEXEC, kScratchDesc),
                fcntl(setup.status_desc, F_DUPFD_CLOEXEC, kScratchDesc),
                fcntl(setup.host_alive_desc, F_DUPFD_CLOEXEC, kScratchDesc)};
  const int error_desc = own[0], status_desc = own[1], alive_desc = own[2];
  if (error_desc < 0) _exit(127);
  if (status_desc < 0 || alive_desc < 0) {
    Fail(error_desc, SandboxStep::kDescriptors);
  }
  int moved_listener = fcntl(setup.listener, F_DUPFD, kScratchDesc);
  int moved_null = fcntl(setup.null_desc, F_DUPFD, kScratchDesc);
  int moved_stdout = fcntl(setup.stdout_desc, F_DUPFD, kScratchDesc);
  int moved_stderr = fcntl(setup.stderr_desc, F_DUPFD, kScratchDesc);
  if (moved_listener < 0 || moved_null < 0 || moved_stdout < 0 ||
      moved_stderr < 0 || dup2(moved_null, 0) < 0 ||
      dup2(moved_stdout, 1) < 0 || dup2(moved_stderr, 2) < 0 ||
      dup2(moved_listener, 3) < 0) {
    Fail(error_desc, SandboxStep::kDescriptors);
  }
  SortThree(own);
  CloseAllExcept(own, 3);

  if (setup.namespaces && !setup.maps_by_parent &&
      (!WriteText("/proc/self/setgroups", "deny") ||
       !WriteText("/proc/self/uid_map", setup.uid_map) ||
       !WriteText("/proc/self/gid_map", setup.gid_map))) {
    Fail(error_desc, SandboxStep::kUserMap);
  }
  // From here on no other process of the user can trace the init or read
  // its memory, nor the module's before its exec (it inherits this). Not
  // earlier: a process that is not dumpable has its /proc files owned by
  // root, and an unprivileged host could not write its maps.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    Fail(error_desc, SandboxStep::kUserMap);
  }
  // A session and process group of its own: kill(0, ...) from inside never
  // reaches the host's group.
  if (setsid() < 0) Fail(error_desc, SandboxStep::kSession);
  if (setup.namespaces) BuildRoot(setup, error_desc);
  if (chdir(setup.work_directory) != 0) {
    Fail(error_desc, SandboxStep::kWorkDirectory);
  }

  // SIGCHLD stays blocked but between the checks of the wait below.
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = NoteChild;
  sigaction(SIGCHLD, &action, nullptr);
  sigset_t child_only;
  sigemptyset(&child_only);
  sigaddset(&child_only, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_only, nullptr);

  const pid_t init_pid = getpid();
  const pid_t module = RawFork(0);
  if (module < 0) Fail(error_desc, SandboxStep::kForkModule);
  if (module == 0) RunModule(setup, error_desc, init_pid);

  // The module holds what it needs; the init keeps only its own pipes.
  close(0);
  close(1);
  close(2);
  close(3);
  close(error_desc);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (;;) {
    struct pollfd alive = {alive_desc, POLLIN, 0};
    int ready = ppoll(&alive, 1, nullptr, &unblocked);
    if (ready > 0 && alive.revents != 0) {
      // The host is gone: so is everything in the namespace.
      kill(module, SIGKILL);
      _exit(1);
    }
    for (;;) {
      int status = 0;
      pid_t done = waitpid(-1, &status, WNOHANG | __WALL);
      if (done <= 0) break;
      if (done == module) {
        ssize_t ignored = write(status_desc, &status, sizeof(status));
        (void)ignored;
        _exit(0);
      }
    }
  }
}

}  // namespace

const char* SandboxStepName(SandboxStep step) {
  switch (step) {
    case SandboxStep::kDescriptors:
      return "placing its descriptors";
    case SandboxStep::kUserMap:
      return "mapping its user namespace";
    case SandboxStep::kSession:
      return "starting its session";
    case SandboxStep::kMountPrivate:
      return "making its mounts private";
    case SandboxStep::kMountRoot:
      return "mounting its root";
    case SandboxStep::kBuildRoot:
      return "building its root";
    case SandboxStep::kMountWork:
      return "mounting its working directory";
    case SandboxStep::kMountProc:
      return "mounting its /proc";
    case SandboxStep::kPivotRoot:
      return "entering its root";
    case SandboxStep::kWorkDirectory:
      return "entering its working directory";
    case SandboxStep::kForkModule:
      return "starting the module process";
    case SandboxStep::kLimits:
      return "setting its limits";
    case SandboxStep::kNoNewPrivs:
      return "setting no_new_privs";
    case SandboxStep::kLandlock:
      return "applying Landlock";
    case SandboxStep::kSeccomp:
      return "installing its syscall filter";
    case SandboxStep::kExec:
      return "executing it";
  }
  return "starting it";
}

pid_t CloneSandboxInit(const SandboxChildSetup& setup) {
  // No signal handler of the host may run in the child before it resets
  // them.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const bool parent_maps = setup.namespaces && setup.maps_by_parent;
  int maps_pipe[2] = {-1, -1};
  if (parent_maps && pipe2(maps_pipe, O_CLOEXEC) != 0) {
    int saved_errno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = saved_errno;
    return -1;
  }
  pid_t pid = RawFork(setup.namespaces ? kNamespaceFlags : 0);
  if (pid == 0) {
    if (parent_maps) close(maps_pipe[1]);
    RunInit(setup, maps_pipe[0]);
  }
  int saved_errno = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (parent_maps) {
    close(maps_pipe[0]);
    if (pid > 0) {
      const std::string proc = "/proc/" + std::to_string(pid);
      // Without the byte the init reports the failure and ends.
      if (WriteText((proc + "/uid_map").c_str(), setup.uid_map) &&
          WriteText((proc + "/gid_map").c_str(), setup.gid_map)) {
        const char byte = 1;
        ssize_t ignored = write(maps_pipe[1], &byte, 1);
        (void)ignored;
      }
    }
    close(maps_pipe[1]);
  }
  errno = saved_errno;
  return pid;
}

}  // namespace vesk_host

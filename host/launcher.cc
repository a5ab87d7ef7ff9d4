// Module process start-up and watching.
#include "host/launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "host/emulator_filter.h"

extern char** environ;

namespace vesk_host {

namespace {

constexpr size_t kStderrKeepBytes = 64 * 1024;
// Descriptors the child moves its inputs to before placing them at 0-3, so
// that no dup2() overwrites a descriptor still to be moved.
constexpr int kChildScratchDesc = 100;

using vesk::ScopedDescriptor;

std::string ErrnoText(int error_number) { return strerror(error_number); }

// Makes the listening socket inside a fresh 0700 directory, connects to it
// and removes the path and the directory again. The connection stays in the
// listener's backlog until the module accepts it.
bool MakeListenerAndConnection(ScopedDescriptor* listener,
                               ScopedDescriptor* connection,
                               std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string dir_template =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-host-XXXXXX";
  std::vector<char> dir(dir_template.begin(), dir_template.end());
  dir.push_back('\0');
  if (mkdtemp(dir.data()) == nullptr) {
    *error = "cannot make a private directory for the module socket: " +
             ErrnoText(errno);
    return false;
  }
  std::string path = std::string(dir.data()) + "/module.sock";
  bool ok = false;
  struct sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    *error = "module socket path too long: " + path;
  } else {
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener->Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    connection->Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    const struct sockaddr* sa =
        reinterpret_cast<const struct sockaddr*>(&address);
    if (listener->desc() < 0 || connection->desc() < 0) {
      *error = "cannot make the module socket: " + ErrnoText(errno);
    } else if (bind(listener->desc(), sa, sizeof(address)) != 0 ||
               listen(listener->desc(), 1) != 0) {
      *error = "cannot listen on the module socket: " + ErrnoText(errno);
    } else if (connect(connection->desc(), sa, sizeof(address)) != 0) {
      *error = "cannot connect to the module socket: " + ErrnoText(errno);
    } else {
      ok = true;
    }
  }
  unlink(path.c_str());
  rmdir(dir.data());
  return ok;
}

// What the child sets up before it executes the module, prepared by the
// parent (the child may not allocate).
struct ChildSetup {
  char* const* argv;
  char* const* envp;
  const char* work_directory;
  // RLIM_INFINITY leaves a limit as it is.
  rlim_t address_space_bytes;
  rlim_t open_files;
  rlim_t processes;
  // The emulator's filter, or null.
  const struct sock_fprog* filter;
};

bool LimitResource(int resource, rlim_t value) {
  if (value == RLIM_INFINITY) return true;
  struct rlimit limit;
  limit.rlim_cur = value;
  limit.rlim_max = value;
  return setrlimit(resource, &limit) == 0;
}

// Runs in the forked child: only async-signal-safe calls. Places the
// descriptors, closes everything else, confines the process and executes
// the module. On failure writes errno to |error_desc| and exits with 127.
[[noreturn]] void ExecChild(int listener, int null_desc, int stderr_desc,
                            int error_desc, const ChildSetup& setup) {
  int moved_listener = fcntl(listener, F_DUPFD, kChildScratchDesc);
  int moved_null = fcntl(null_desc, F_DUPFD, kChildScratchDesc);
  int moved_stderr = fcntl(stderr_desc, F_DUPFD, kChildScratchDesc);
  int moved_error = fcntl(error_desc, F_DUPFD_CLOEXEC, kChildScratchDesc);
  if (moved_listener < 0 || moved_null < 0 || moved_stderr < 0 ||
      moved_error < 0 || dup2(moved_null, 0) < 0 || dup2(moved_stderr, 2) < 0 ||
      dup2(moved_listener, 3) < 0) {
    int saved = errno;
    if (moved_error >= 0) {
      ssize_t ignored = write(moved_error, &saved, sizeof(saved));
      (void)ignored;
    }
    _exit(127);
  }
  // Close everything else; the error pipe is close-on-exec anyway.
  if (syscall(SYS_close_range, 4u, static_cast<unsigned>(moved_error - 1),
              0u) != 0 ||
      syscall(SYS_close_range, static_cast<unsigned>(moved_error + 1), ~0u,
              0u) != 0) {
    for (int desc = 4; desc < 65536; ++desc) {
      if (desc != moved_error) close(desc);
    }
  }
  // The host ignores SIGPIPE; the module starts with default dispositions
  // and an empty mask.
  signal(SIGPIPE, SIG_DFL);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  // Hard limits too, so that the module cannot raise them again; and no
  // program it might execute gains privileges.
  if (chdir(setup.work_directory) == 0 &&
      LimitResource(RLIMIT_AS, setup.address_space_bytes) &&
      LimitResource(RLIMIT_NOFILE, setup.open_files) &&
      LimitResource(RLIMIT_NPROC, setup.processes) &&
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
      (setup.filter == nullptr ||
       syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, setup.filter) == 0)) {
    execve(setup.argv[0], setup.argv, setup.envp);
  }
  int saved = errno;
  ssize_t ignored = write(moved_error, &saved, sizeof(saved));
  (void)ignored;
  _exit(127);
}

// Forks and executes |args|. Returns the child's pid, or -1 with
// |exec_errno| set to why the program could not be executed.
std::vector<char*> PointerList(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

rlim_t LimitOrInfinity(int64_t value, int64_t unit) {
  return value > 0 ? static_cast<rlim_t>(value) * static_cast<rlim_t>(unit)
                   : RLIM_INFINITY;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

// Forks and executes |args| in |work_directory|, confined as |confinement|
// says. Returns the child's pid, or -1 with |exec_errno| set to why the
// program could not be executed.
pid_t Spawn(const std::vector<std::string>& args,
            const ModuleConfinement& confinement, bool emulated,
            const std::string& work_directory, int listener, int null_desc,
            int stderr_desc, int* exec_errno) {
  std::vector<char*> argv = PointerList(args);
  const std::vector<std::string> environment = ModuleEnvironment(
      environ, emulated, confinement.syscall_filter, CurrentDirectory());
  std::vector<char*> envp = PointerList(environment);
  ChildSetup setup;
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.work_directory = work_directory.c_str();
  const int64_t memory_mb =
      confinement.memory_mb > 0 && emulated
          ? confinement.memory_mb + kEmulatorAddressSpaceMb
          : confinement.memory_mb;
  setup.address_space_bytes = LimitOrInfinity(memory_mb, 1024 * 1024);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's modules reserve terabytes of shadow address
  // space at start; an address-space limit would abort them there.
  setup.address_space_bytes = RLIM_INFINITY;
#endif
  setup.open_files = LimitOrInfinity(confinement.open_files, 1);
  setup.processes = LimitOrInfinity(confinement.processes, 1);
  // The emulator cannot pass the guest's filter on; it gets one from here.
  std::vector<sock_filter> program;
  struct sock_fprog filter;
  setup.filter = nullptr;
  if (emulated && confinement.syscall_filter) {
    // The guest names host addresses only inside its 4 GiB window, which
    // the emulator reserves low in the address space; the path the filter
    // lets through must lie above it.
    if (reinterpret_cast<uintptr_t>(setup.argv[0]) < (uint64_t{1} << 33)) {
      *exec_errno = EFAULT;
      return -1;
    }
    program = BuildEmulatorFilter(setup.argv[0]);
    filter.len = static_cast<unsigned short>(program.size());
    filter.filter = program.data();
    setup.filter = &filter;
  }
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    *exec_errno = errno;
    return -1;
  }
  ScopedDescriptor error_read(error_pipe[0]), error_write(error_pipe[1]);
  pid_t pid = fork();
  if (pid == 0) {
    // The child only closes through exec or _exit: no owner runs here.
    ExecChild(listener, null_desc, stderr_desc, error_write.desc(), setup);
  }
  int fork_errno = errno;
  // Only the child writes: the read below ends when its copy closes.
  error_write.Reset();
  if (pid < 0) {
    *exec_errno = fork_errno;
    return -1;
  }
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(error_read.desc(), &child_errno, sizeof(child_errno));
  } while (got < 0 && errno == EINTR);
  if (got == 0) return pid;  // the pipe closed on exec: it runs
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  *exec_errno = got == sizeof(child_errno) ? child_errno : EIO;
  return -1;
}

}  // namespace

int ExecutableElfClass(const std::string& path) {
  ScopedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return 0;
  unsigned char ident[5];
  if (read(file.desc(), ident, sizeof(ident)) != sizeof(ident)) return 0;
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' ||
      ident[3] != 'F') {
    return 0;
  }
  return ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
}

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

std::unique_ptr<ModuleProcess> ModuleProcess::Launch(
    const LaunchOptions& options, std::string* error) {
  // A module that dies while the host writes to it must not take the host
  // with it.
  signal(SIGPIPE, SIG_IGN);
  // The module starts in a directory of its own, so a path relative to the
  // host's working directory is made absolute first.
  const std::string path =
      options.module_path.empty() || options.module_path[0] == '/'
          ? options.module_path
          : CurrentDirectory() + "/" + options.module_path;
  if (path.empty()) {
    *error = "no module executable given";
    return nullptr;
  }
  if (access(path.c_str(), X_OK) != 0) {
    *error = "cannot start module '" + path + "': " + ErrnoText(errno);
    return nullptr;
  }
  ScopedDescriptor listener, connection;
  if (!MakeListenerAndConnection(&listener, &connection, error)) {
    return nullptr;
  }
  ScopedDescriptor null_desc(open("/dev/null", O_RDWR | O_CLOEXEC));
  int stderr_pipe[2];
  if (!null_desc.valid() || pipe2(stderr_pipe, O_CLOEXEC) != 0) {
    *error =
        "cannot prepare the module's standard streams: " + ErrnoText(errno);
    return nullptr;
  }
  ScopedDescriptor stderr_read(stderr_pipe[0]), stderr_write(stderr_pipe[1]);

  std::string work_directory = MakeModuleDirectory(error);
  if (work_directory.empty()) return nullptr;
  // Removes the directory again unless a started process takes it over.
  struct DirectoryOwner {
    std::string path;
    ~DirectoryOwner() { RemoveModuleDirectory(path); }
  } directory_owner{work_directory};

  std::vector<std::string> args;
  args.push_back(path);
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  int exec_errno = 0;
  bool emulated = false;
  pid_t pid = Spawn(args, options.confinement, false, work_directory,
                    listener.desc(), null_desc.desc(), stderr_write.desc(),
                    &exec_errno);
  if (pid < 0 && exec_errno == ENOEXEC && ExecutableElfClass(path) == 32) {
    std::string qemu = FindOnPath("qemu-i386");
    if (qemu.empty()) {
      *error = "cannot start 32-bit module '" + path +
               "': this kernel cannot run 32-bit programs and qemu-i386 is "
               "not on PATH";
      return nullptr;
    }
    fprintf(stderr,
            "vesk-host: this kernel cannot run 32-bit programs; starting %s "
            "under %s\n",
            path.c_str(), qemu.c_str());
    args.insert(args.begin(), qemu);
    emulated = true;
    pid = Spawn(args, options.confinement, true, work_directory,
                listener.desc(), null_desc.desc(), stderr_write.desc(),
                &exec_errno);
  }
  if (pid < 0) {
    *error = "cannot start module '" + path + "': " + ErrnoText(exec_errno);
    return nullptr;
  }

  std::unique_ptr<ModuleProcess> process(new ModuleProcess());
  process->pid_ = pid;
  process->emulated_ = emulated;
  process->work_directory_ = work_directory;
  directory_owner.path.clear();
  process->forward_stderr_ = options.forward_stderr;
  process->connection_desc_ = std::move(connection);
  process->stderr_desc_ = std::move(stderr_read);
  process->pid_desc_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  int wake[2] = {-1, -1};
  const bool watchable =
      process->pid_desc_.valid() && pipe2(wake, O_CLOEXEC) == 0;
  if (!watchable) {
    // Without these the process cannot be watched: stop it at once.
    *error = "cannot watch the module process: " + ErrnoText(errno);
    return nullptr;  // the destructor kills and reaps the child
  }
  process->wake_read_desc_.Reset(wake[0]);
  process->wake_write_desc_.Reset(wake[1]);
  process->watcher_ = std::thread(&ModuleProcess::Watch, process.get());
  return process;
}

ModuleProcess::~ModuleProcess() {
  Kill();
  if (watcher_.joinable()) {
    // The watcher ends once the child is reaped; the wake pipe stops it
    // waiting for standard error that a grandchild might hold open.
    if (!WaitForExit(5000)) Kill();
    char byte = 1;
    ssize_t ignored = write(wake_write_desc_.desc(), &byte, 1);
    (void)ignored;
    watcher_.join();
  } else if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // The module is gone; so is whatever it left in its directory.
  RemoveModuleDirectory(work_directory_);
  // The descriptors close with their owners.
}

void ModuleProcess::Watch() {
  bool reaped = false;
  bool stderr_open = true;
  auto reaped_at = std::chrono::steady_clock::now();
  char buffer[4096];
  for (;;) {
    struct pollfd fds[3] = {
        {wake_read_desc_.desc(), POLLIN, 0},
        {reaped ? -1 : pid_desc_.desc(), POLLIN, 0},
        {stderr_open ? stderr_desc_.desc() : -1, POLLIN, 0}};
    // After the child is gone, standard error gets a short grace period:
    // a grandchild could hold the pipe open forever.
    int timeout_ms = reaped ? 200 : -1;
    int ready = poll(fds, 3, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (stderr_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(stderr_desc_.desc(), buffer, sizeof(buffer));
      if (got > 0) {
        if (forward_stderr_) {
          ssize_t ignored = write(2, buffer, static_cast<size_t>(got));
          (void)ignored;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        stderr_text_.append(buffer, static_cast<size_t>(got));
        if (stderr_text_.size() > kStderrKeepBytes) {
          stderr_text_.erase(0, stderr_text_.size() - kStderrKeepBytes);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        stderr_open = false;
      }
    }
    if (!reaped && (fds[1].revents & POLLIN)) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped = true;
        reaped_at = std::chrono::steady_clock::now();
        // Wake the host if it waits for a reply that will never come.
        shutdown(connection_desc_.desc(), SHUT_RDWR);
        std::lock_guard<std::mutex> lock(mutex_);
        exit_.exited = true;
        exit_.by_signal = WIFSIGNALED(status);
        exit_.status =
            WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
      }
    }
    if (reaped &&
        (!stderr_open || std::chrono::steady_clock::now() - reaped_at >
                             std::chrono::seconds(1))) {
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stderr_done_ = true;
  changed_.notify_all();
}

bool ModuleProcess::SetIoTimeout(int timeout_ms) {
  struct timeval tv;
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  return setsockopt(connection_desc_.desc(), SOL_SOCKET, SO_RCVTIMEO, &tv,
                    sizeof(tv)) == 0 &&
         setsockopt(connection_desc_.desc(), SOL_SOCKET, SO_SNDTIMEO, &tv,
                    sizeof(tv)) == 0;
}

bool ModuleProcess::WaitForExit(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto done = [this] { return exit_.exited && stderr_done_; };
  if (timeout_ms < 0) {
    changed_.wait(lock, done);
    return true;
  }
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  return exit_.exited;
}

ModuleExit ModuleProcess::exit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exit_;
}

std::string ModuleProcess::DescribeExit() const {
  ModuleExit info = exit();
  if (!info.exited) return "running";
  if (info.by_signal) {
    return "killed by signal " + std::to_string(info.status) + " (" +
           strsignal(info.status) + ")";
  }
  return "exited with status " + std::to_string(info.status);
}

std::string ModuleProcess::stderr_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stderr_text_;
}

void ModuleProcess::Kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a child that has not been reaped yet: its pid cannot have been
  // reused while it is unreaped.
  if (pid_desc_.valid() && !exit_.exited) {
    syscall(SYS_pidfd_send_signal, pid_desc_.desc(), SIGKILL, nullptr, 0);
  } else if (!pid_desc_.valid() && pid_ > 0 && !exit_.exited) {
    kill(pid_, SIGKILL);
  }
}

}  // namespace vesk_host

// Module process start-up and watching, all of it in the host process: the
// module's socket, its standard streams and working directory, the choice
// between running a 32-bit module natively and under the emulator, the
// spawn (whose forked side is sandbox_child.cc), and the watcher thread
// that reaps the module and drains its output.
#include "host/module/launcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "host/module/module_sandbox.h"
#include "host/module/sandbox_child.h"

extern char** environ;

namespace vesk_host {

namespace {


using vesk::ScopedDescriptor;

// The name a module's output lines carry: its executable's file name.
std::string ModuleDisplayName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText(int error_number) { return strerror(error_number); }

// How long addr2line may take over a crash report.
constexpr int kSymbolizeTimeoutMs = 5000;

std::atomic<bool> host_stopping{false};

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

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

// What a failed launch says after "cannot start module 'x': ".
std::string DescribeFailure(const SandboxFailure& failure) {
  const SandboxStep step = static_cast<SandboxStep>(failure.step);
  if (step == SandboxStep::kExec) return ErrnoText(failure.error_number);
  return std::string(SandboxStepName(step)) +
         " failed: " + ErrnoText(failure.error_number);
}

// The parent of |pid| from /proc/PID/stat, or -1.
pid_t ParentOf(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return -1;
  char line[512] = {};
  size_t got = fread(line, 1, sizeof(line) - 1, file);
  fclose(file);
  // "pid (name) state ppid": the name may hold anything, up to its last ')'.
  const char* name_end = strrchr(line, ')');
  int parent = -1;
  if (got == 0 || name_end == nullptr ||
      sscanf(name_end + 1, " %*c %d", &parent) != 1) {
    return -1;
  }
  return parent;
}

// The module's pid as the host sees it: the one child of its init, from
// the init's list of children or, where the kernel keeps none, from the
// parents of all processes.
pid_t ModuleChildOf(pid_t init) {
  const std::string path = "/proc/" + std::to_string(init) + "/task/" +
                           std::to_string(init) + "/children";
  int pid = -1;
  if (FILE* file = fopen(path.c_str(), "re")) {
    if (fscanf(file, "%d", &pid) != 1) pid = -1;
    fclose(file);
    return pid;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (struct dirent* entry = readdir(proc)) {
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
        ParentOf(entry->d_name) == init) {
      pid = atoi(entry->d_name);
      break;
    }
  }
  closedir(proc);
  return pid;
}

// Starts |sandbox| (prepared) with the module's descriptors. Returns the
// init's pid, or -1 with |failure| saying which step failed and why.
pid_t Spawn(ModuleSandbox* sandbox, int listener, int null_desc,
            int stdout_desc, int stderr_desc, ScopedDescriptor* status_read,
            SandboxFailure* failure) {
  int error_pipe[2], status_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    *failure = {static_cast<int>(SandboxStep::kDescriptors), errno};
    return -1;
  }
  ScopedDescriptor error_read(error_pipe[0]), error_write(error_pipe[1]);
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    *failure = {static_cast<int>(SandboxStep::kDescriptors), errno};
    return -1;
  }
  ScopedDescriptor status_write(status_pipe[1]);
  status_read->Reset(status_pipe[0]);
  SandboxChildSetup& setup = sandbox->setup();
  setup.listener = listener;
  setup.null_desc = null_desc;
  setup.stdout_desc = stdout_desc;
  setup.stderr_desc = stderr_desc;
  setup.error_desc = error_write.desc();
  setup.status_desc = status_write.desc();
  setup.host_alive_desc = HostAliveDescriptor();
  pid_t pid = CloneSandboxInit(setup);
  if (pid < 0) {
    *failure = {static_cast<int>(SandboxStep::kForkModule), errno};
    return -1;
  }
  // Only the children write: the read below ends when the init has closed
  // its copy and the module's closed on exec.
  error_write.Reset();
  status_write.Reset();
  SandboxFailure reported = {0, 0};
  ssize_t got;
  do {
    got = read(error_read.desc(), &reported, sizeof(reported));
  } while (got < 0 && errno == EINTR);
  if (got == 0) return pid;  // the module runs
  while (waitpid(pid, nullptr, __WALL) < 0 && errno == EINTR) {
  }
  *failure = got == sizeof(reported)
                 ? reported
                 : SandboxFailure{static_cast<int>(SandboxStep::kExec), EIO};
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

void NoteHostStopping() { host_stopping = true; }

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
  int stderr_pipe[2], stdout_pipe[2];
  if (!null_desc.valid() || pipe2(stderr_pipe, O_CLOEXEC) != 0) {
    *error =
        "cannot prepare the module's standard streams: " + ErrnoText(errno);
    return nullptr;
  }
  ScopedDescriptor stderr_read(stderr_pipe[0]), stderr_write(stderr_pipe[1]);
  if (pipe2(stdout_pipe, O_CLOEXEC) != 0) {
    *error =
        "cannot prepare the module's standard streams: " + ErrnoText(errno);
    return nullptr;
  }
  ScopedDescriptor stdout_read(stdout_pipe[0]), stdout_write(stdout_pipe[1]);

  const ConfinementSupport& support = ProbeConfinement();
  const ModuleConfinement& confinement = options.confinement;
  if (!support.seccomp && !confinement.allow_unconfined) {
    *error = "cannot start module '" + path +
             "': this kernel refuses the host's syscall filter for modules "
             "(--allow-unconfined-modules starts them without it)";
    return nullptr;
  }
  // The root's mount point, and the working directory's path inside it;
  // it stays empty on the host's disk.
  std::string work_directory = MakeModuleDirectory(error);
  if (work_directory.empty()) return nullptr;
  // Removes the directory again unless a started process takes it over.
  struct DirectoryOwner {
    std::string path;
    ~DirectoryOwner() { RemoveModuleDirectory(path); }
  } directory_owner{work_directory};

  const bool elf32 = ExecutableElfClass(path) == 32;
  bool emulated = elf32 && confinement.emulate_i386;
  std::string qemu;
  auto find_emulator = [&]() {
    qemu = FindOnPath("qemu-i386");
    if (qemu.empty()) {
      *error = "cannot start 32-bit module '" + path + "': " +
               (confinement.emulate_i386
                    ? std::string("--emulate-i386 needs qemu-i386 on PATH")
                    : std::string("this kernel cannot run 32-bit programs "
                                  "and qemu-i386 is not on PATH"));
      return false;
    }
    return true;
  };
  if (emulated && !find_emulator()) return nullptr;
  ModuleSandbox sandbox;
  ModuleSandbox::Request request;
  request.module_path = path;
  request.arguments = options.arguments;
  request.staging = work_directory;
  request.confinement = &confinement;
  // Taken before the start: a file put at the path later never passes for
  // the one that ran.
  const ExecutableIdentity module_identity = IdentifyExecutable(path);
  SandboxFailure failure = {0, 0};
  ScopedDescriptor status_read;
  pid_t pid = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    request.emulator_path = emulated ? qemu : std::string();
    request.environment = ModuleEnvironment(
        environ, emulated, confinement.syscall_filter, CurrentDirectory());
    std::string why;
    if (!sandbox.Prepare(request, support, &why)) {
      *error = "cannot start module '" + path + "': " + why;
      return nullptr;
    }
    pid =
        Spawn(&sandbox, listener.desc(), null_desc.desc(), stdout_write.desc(),
              stderr_write.desc(), &status_read, &failure);
    if (pid >= 0 || emulated || !elf32 ||
        failure.step != static_cast<int>(SandboxStep::kExec) ||
        failure.error_number != ENOEXEC) {
      break;
    }
    // The kernel cannot execute 32-bit programs: the emulator can.
    if (!find_emulator()) return nullptr;
    fprintf(stderr,
            "vesk-host: this kernel cannot run 32-bit programs; starting %s "
            "under %s\n",
            path.c_str(), qemu.c_str());
    emulated = true;
  }
  if (pid < 0) {
    *error = "cannot start module '" + path + "': " + DescribeFailure(failure);
    return nullptr;
  }

  std::unique_ptr<ModuleProcess> process(new ModuleProcess());
  process->init_pid_ = pid;
  const pid_t module_pid = ModuleChildOf(pid);
  process->pid_ = module_pid > 0 ? module_pid : pid;
  process->self_pid_ =
      support.namespaces ? kModulePidInNamespace : process->pid_;
  // The module is unreaped until its init waits for it, so the pid still
  // names it here.
  if (module_pid > 0) {
    process->module_pid_desc_.Reset(
        static_cast<int>(syscall(SYS_pidfd_open, module_pid, 0)));
  }
  process->status_desc_ = std::move(status_read);
  process->emulated_ = emulated;
  process->work_directory_ = work_directory;
  directory_owner.path.clear();
  process->module_path_ = path;
  process->module_identity_ = module_identity;
  process->log_sink_ =
      options.forward_stderr ? DescriptorLineSink(2) : LineSink();
  process->output_.reset(new ModuleOutput(ModuleDisplayName(path),
                                          process->pid_, process->log_sink_,
                                          {}, options.output_listener));
  process->connection_desc_ = std::move(connection);
  process->stderr_desc_ = std::move(stderr_read);
  process->stdout_desc_ = std::move(stdout_read);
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
  } else if (init_pid_ > 0) {
    kill(init_pid_, SIGKILL);
    while (waitpid(init_pid_, nullptr, __WALL) < 0 && errno == EINTR) {
    }
  }
  // The module is gone; so is whatever it left in its directory.
  RemoveModuleDirectory(work_directory_);
  // The descriptors close with their owners.
}

void ModuleProcess::Watch() {
  bool reaped = false;
  bool stderr_open = true;
  bool stdout_open = true;
  auto reaped_at = std::chrono::steady_clock::now();
  char buffer[4096];
  for (;;) {
    struct pollfd fds[4] = {
        {wake_read_desc_.desc(), POLLIN, 0},
        {reaped ? -1 : pid_desc_.desc(), POLLIN, 0},
        {stderr_open ? stderr_desc_.desc() : -1, POLLIN, 0},
        {stdout_open ? stdout_desc_.desc() : -1, POLLIN, 0}};
    // After the module is gone, its streams get a short grace period.
    int timeout_ms = reaped ? 200 : -1;
    int ready = poll(fds, 4, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (stderr_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(stderr_desc_.desc(), buffer, sizeof(buffer));
      if (got > 0) {
        TakeStderr(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        stderr_open = false;
        output_->EndStream(ModuleStream::kStderr);
      }
    }
    if (stdout_open && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(stdout_desc_.desc(), buffer, sizeof(buffer));
      if (got > 0) {
        TakeStdout(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        stdout_open = false;
        output_->EndStream(ModuleStream::kStdout);
      }
    }
    if (!reaped && (fds[1].revents & POLLIN)) {
      int status = 0;
      pid_t done = waitpid(init_pid_, &status, WNOHANG | __WALL);
      if (done == init_pid_) {
        // The init reports the module's own status before it exits; a
        // killed init (Kill()) has none, and its status says it all.
        int module_status = 0;
        ssize_t got;
        do {
          got =
              read(status_desc_.desc(), &module_status, sizeof(module_status));
        } while (got < 0 && errno == EINTR);
        if (got == sizeof(module_status)) status = module_status;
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
    if (reaped && ((!stderr_open && !stdout_open) ||
                   std::chrono::steady_clock::now() - reaped_at >
                       std::chrono::seconds(1))) {
      break;
    }
  }
  // Everything the module wrote is printed before a waiter learns it ended.
  output_->Finish();
  ReportCrash();
  std::lock_guard<std::mutex> lock(mutex_);
  stderr_done_ = true;
  changed_.notify_all();
}

void ModuleProcess::ReportCrash() {
  const ModuleExit info = exit();
  CrashLine crash;
  if (!info.exited || !info.by_signal || !output_->crash_line(&crash) ||
      crash.signal_number != info.status) {
    return;
  }
  std::vector<CrashFrame> frames = SymbolizeCrash(
      FindOnPath("addr2line"), module_path_, crash, kSymbolizeTimeoutMs,
      module_identity_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    crash_frames_ = frames;
  }
  if (!log_sink_) return;
  const std::string name =
      ModuleDisplayName(module_path_) + " " + std::to_string(pid_);
  for (const std::string& line : CrashLogLines(name, info.status, frames)) {
    log_sink_(line);
  }
}

void ModuleProcess::TakeStderr(const char* data, size_t size) {
  output_->Feed(ModuleStream::kStderr, data, size);
}

void ModuleProcess::TakeStdout(const char* data, size_t size) {
  output_->Feed(ModuleStream::kStdout, data, size);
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (info.status == SIGKILL && killed_while_host_stopping_) {
      return "ended: the host has stopped";
    }
    std::string text = "killed by signal " + std::to_string(info.status) +
                       " (" + strsignal(info.status) + ")";
    if (!crash_frames_.empty()) {
      text += " at " + DescribeCrashFrames(crash_frames_, kDescribedCrashFrames);
    }
    return text;
  }
  return "exited with status " + std::to_string(info.status);
}

std::string ModuleProcess::stderr_text() const {
  return output_ ? output_->stderr_tail() : std::string();
}

void ModuleProcess::Kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a child that has not been reaped yet: its pid cannot have been
  // reused while it is unreaped.
  if (!exit_.exited && host_stopping) killed_while_host_stopping_ = true;
  if (pid_desc_.valid() && !exit_.exited) {
    // The module; its init then reports how it ended and exits, which
    // takes everything else in the namespace with it. A module that has
    // ended already keeps its own status. Only where the module's pid
    // could not be learnt does the init itself go.
    if (module_pid_desc_.valid()) {
      syscall(SYS_pidfd_send_signal, module_pid_desc_.desc(), SIGKILL, nullptr,
              0);
    } else {
      syscall(SYS_pidfd_send_signal, pid_desc_.desc(), SIGKILL, nullptr, 0);
    }
  } else if (!pid_desc_.valid() && init_pid_ > 0 && !exit_.exited) {
    kill(init_pid_, SIGKILL);
  }
}

}  // namespace vesk_host

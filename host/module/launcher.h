// Starts a module process and watches it. The module gets a listening
// SOCK_SEQPACKET socket as descriptor 3 (made in a private 0700 temporary
// directory that is gone again before the module runs), /dev/null as its
// standard input, and pipes as standard output and error, which the
// watcher reads and shows on the host's standard error line by line,
// escaped and bounded (host/module/module_output.h); nothing else is inherited. The host is already connected to the listener,
// so the module's first accept() finds the host's connection.
//
// Every module is confined by the host before its program runs, whatever
// the program is (host/module/module_sandbox.h): its own namespaces with a minimal
// read-only root and a tmpfs working directory, Landlock, a seccomp filter,
// no capabilities, no_new_privs, a minimal environment and resource limits
// (host/module/module_confinement.h). The module is the child of a small init
// process of the host's that ends everything the module started when the
// module ends, and itself when the host ends.
//
// A 32-bit module runs natively where the kernel can execute it and
// otherwise (or with ModuleConfinement::emulate_i386) under qemu-i386 from
// PATH; a fallback to the emulator is announced with one line on standard
// error.
//
// A watcher thread reaps the init, records the module's exit status or
// signal (which the init reports) and everything the module writes to
// standard error, and shuts the host's end of the connection down when the
// module ends, so that a host blocked on a reply from a dead module wakes
// up at once. A module killed by a signal whose crash line names that
// signal (host/module/crash_report.h) has its stack symbolized before a
// waiter learns that it ended: the exit's description names the functions,
// and the host's standard error gets the frames.
#ifndef HOST_MODULE_LAUNCHER_H_
#define HOST_MODULE_LAUNCHER_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/module/crash_report.h"
#include "host/module/module_confinement.h"
#include "host/module/module_output.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

// Frames of a crash named in an exit's description; the log shows all.
constexpr size_t kDescribedCrashFrames = 8;

struct LaunchOptions {
  // The module executable; run directly (no shell, no PATH search).
  std::string module_path;
  // Further arguments after the program name.
  std::vector<std::string> arguments;
  // Show the module's standard output and error on the host's standard
  // error as they arrive, line by line, escaped and bounded (ModuleOutput).
  bool forward_stderr = true;
  // Also gets every line shown (or, without forward_stderr, that would be
  // shown), from the module's watcher thread: for an embedding page.
  OutputListener output_listener;
  // Limits, environment and syscall filter of the module.
  ModuleConfinement confinement;
};

// What became of a module process.
struct ModuleExit {
  bool exited = false;  // the process has ended and been reaped
  bool by_signal = false;
  int status = 0;  // exit status, or the signal number
};

// The ELF class of an executable: 32, 64, or 0 when it is not ELF or cannot
// be read.
int ExecutableElfClass(const std::string& path);

// Finds |name| in the directories of PATH; empty when not found.
std::string FindOnPath(const std::string& name);

// The host is shutting down (SIGINT, SIGTERM): a module it kills from now
// on is described as ended because the host has stopped, not as killed.
// Any thread; there is no way back.
void NoteHostStopping();

class ModuleProcess {
 public:
  // Starts the module. Returns nullptr and sets |error| to one clear
  // sentence when it cannot be started at all.
  static std::unique_ptr<ModuleProcess> Launch(const LaunchOptions& options,
                                               std::string* error);
  // Kills a module that still runs, reaps it and closes the connection.
  ~ModuleProcess();
  ModuleProcess(const ModuleProcess&) = delete;
  ModuleProcess& operator=(const ModuleProcess&) = delete;

  // The host's end of the module's connection; owned by this object.
  int connection_desc() const { return connection_desc_.desc(); }
  // The module's process id as the host sees it (for /proc, reports).
  pid_t pid() const { return pid_; }
  // The module's process id as the module sees it, inside its own pid
  // namespace: what its getpid() answers and its object references carry.
  pid_t self_pid() const { return self_pid_; }
  // True when the module runs under the emulator.
  bool emulated() const { return emulated_; }
  // The module's working directory, a path inside its root (there a tmpfs;
  // on the host an empty directory, removed with this object).
  const std::string& work_directory() const { return work_directory_; }

  // Makes a send or receive on the connection fail after |timeout_ms|
  // without progress (0: wait forever). A module that stops answering then
  // fails the call that waits for it instead of hanging the host.
  bool SetIoTimeout(int timeout_ms);

  // Waits up to |timeout_ms| (negative: forever) for the process to end and
  // its standard error to be read to the end. True when it has ended.
  bool WaitForExit(int timeout_ms);
  ModuleExit exit() const;
  // How the module ended, worded to follow "module ": "exited with status
  // 0", "killed by signal 9 (Killed)", "ended: the host has stopped" (one
  // the host killed while shutting down) or "running"; with a crash report
  // "killed by signal 11 (Segmentation fault) at CrashNow
  // (crash_test_module.cc:25) <- ...", at most kDescribedCrashFrames
  // frames. The one wording of an exit for the log, headless runs and
  // pages.
  std::string DescribeExit() const;
  // The last 64 KiB of the module's standard error.
  std::string stderr_text() const;

  // Sends SIGKILL to a module that still runs, and so to everything it
  // started.
  void Kill();

 private:
  ModuleProcess() = default;
  void Watch();
  // Everything the module writes to standard error, and to standard
  // output, passes here.
  void TakeStderr(const char* data, size_t size);
  void TakeStdout(const char* data, size_t size);
  // Symbolizes the module's crash line, if it has one for the signal that
  // killed it, and logs the frames.
  void ReportCrash();

  pid_t pid_ = -1;  // the module
  pid_t self_pid_ = -1;
  pid_t init_pid_ = -1;                 // its init, the host's child
  vesk::ScopedDescriptor status_desc_;  // the init's report of the module
  vesk::ScopedDescriptor connection_desc_;
  vesk::ScopedDescriptor stderr_desc_;
  vesk::ScopedDescriptor stdout_desc_;
  vesk::ScopedDescriptor pid_desc_;         // the init, to signal and watch it
  vesk::ScopedDescriptor module_pid_desc_;  // the module, to signal it
  vesk::ScopedDescriptor wake_read_desc_;   // ends the watcher's wait
  vesk::ScopedDescriptor wake_write_desc_;
  bool emulated_ = false;
  std::string work_directory_;  // removed by the destructor
  std::string module_path_;     // absolute: what was executed
  ExecutableIdentity module_identity_;  // its file, from before it was started
  LineSink log_sink_;           // the host's log, or none

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ModuleExit exit_;           // guarded by mutex_
  bool stderr_done_ = false;  // guarded by mutex_
  std::vector<CrashFrame> crash_frames_;  // guarded by mutex_
  // Kill() signalled the module while the host was stopping; guarded by
  // mutex_.
  bool killed_while_host_stopping_ = false;
  // Both streams of the module, as they reach the host's standard error;
  // it also keeps the end of standard error for stderr_text().
  std::unique_ptr<ModuleOutput> output_;
  std::thread watcher_;
};

}  // namespace vesk_host

#endif  // HOST_MODULE_LAUNCHER_H_

// Starts a module process and watches it. The module gets a listening
// SOCK_SEQPACKET socket as descriptor 3 (made in a private 0700 temporary
// directory that is gone again before the module runs), /dev/null as its
// standard input, the host's standard output, and a pipe as standard error;
// nothing else is inherited. The host is already connected to the listener,
// so the module's first accept() finds the host's connection.
//
// Each module runs in a fresh, empty working directory of its own (removed
// when the process object goes), with a minimal environment, resource
// limits and no_new_privs (host/module_confinement.h).
//
// A 32-bit module runs natively where the kernel can execute it and
// otherwise under qemu-i386 from PATH, which the launcher announces with one
// line on standard error.
//
// A watcher thread reaps the child, records its exit status or signal and
// everything it writes to standard error, and shuts the host's end of the
// connection down when the child ends, so that a host blocked on a reply
// from a dead module wakes up at once.
#ifndef HOST_LAUNCHER_H_
#define HOST_LAUNCHER_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/module_confinement.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

struct LaunchOptions {
  // The module executable; run directly (no shell, no PATH search).
  std::string module_path;
  // Further arguments after the program name.
  std::vector<std::string> arguments;
  // Copy the module's standard error to the host's as it arrives.
  bool forward_stderr = true;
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
  pid_t pid() const { return pid_; }
  // True when the module runs under the emulator.
  bool emulated() const { return emulated_; }
  // The module's working directory.
  const std::string& work_directory() const { return work_directory_; }

  // Makes a send or receive on the connection fail after |timeout_ms|
  // without progress (0: wait forever). A module that stops answering then
  // fails the call that waits for it instead of hanging the host.
  bool SetIoTimeout(int timeout_ms);

  // Waits up to |timeout_ms| (negative: forever) for the process to end and
  // its standard error to be read to the end. True when it has ended.
  bool WaitForExit(int timeout_ms);
  ModuleExit exit() const;
  // "exited with status 0", "killed by signal 9 (Killed)" or "running".
  std::string DescribeExit() const;
  // The last 64 KiB of the module's standard error.
  std::string stderr_text() const;

  // Sends SIGKILL to a module that still runs.
  void Kill();

 private:
  ModuleProcess() = default;
  void Watch();

  pid_t pid_ = -1;
  vesk::ScopedDescriptor connection_desc_;
  vesk::ScopedDescriptor stderr_desc_;
  vesk::ScopedDescriptor pid_desc_;  // the process, to signal and watch it
  vesk::ScopedDescriptor wake_read_desc_;  // ends the watcher's wait
  vesk::ScopedDescriptor wake_write_desc_;
  bool emulated_ = false;
  bool forward_stderr_ = true;
  std::string work_directory_;  // removed by the destructor

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ModuleExit exit_;           // guarded by mutex_
  bool stderr_done_ = false;  // guarded by mutex_
  std::string stderr_text_;   // guarded by mutex_
  std::thread watcher_;
};

}  // namespace vesk_host

#endif  // HOST_LAUNCHER_H_

// One running module as the host drives it: the launched process, the
// browser's channel to it, and the orderly or forced end of both. This is
// what the command line and the integration tests start modules with.
#ifndef HOST_BROWSER_MODULE_SESSION_H_
#define HOST_BROWSER_MODULE_SESSION_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/browser/browser_host.h"
#include "host/module/launcher.h"

namespace vesk_host {

struct SessionOptions {
  LaunchOptions launch;
  BrowserHostOptions browser;
  // A send or receive to the module that makes no progress for this long
  // fails (the module is then treated as hung); 0 waits forever.
  int io_timeout_ms = 30000;
  // A call to the module that has not returned after this long, however
  // busy the module keeps the host with requests of its own meanwhile,
  // gets the module killed (the call then fails); 0: no limit.
  int call_timeout_ms = 120000;
};

class ModuleSession {
 public:
  // Launches the module and learns its methods by discovery. nullptr with
  // |error| set when either fails (a started process is killed again).
  static std::unique_ptr<ModuleSession> Start(const SessionOptions& options,
                                              std::string* error);
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  BrowserHost& browser() { return *browser_; }
  ModuleProcess& process() { return *process_; }

  // Destroys the instances still alive, sends PPP_ShutdownModule and waits
  // up to |timeout_ms| for the process to end, killing it after that. Once
  // the connection is broken nothing is sent and a module still running is
  // killed at once. Prints what the fault report only counted so far.
  // Returns true when the module ended on its own with status 0.
  bool Shutdown(int timeout_ms);

  // True when the watchdog killed the module for a call that took too long.
  bool call_timed_out();

  // Why the module failed a call or ended, after a failure, to follow "the
  // module": "exited with status 3", "was killed by signal 11
  // (Segmentation fault) at ...", "ended: the host has stopped", "did not
  // finish a call within 120000 ms and was stopped", or, for a module still
  // running, that it stopped answering or reading within the silence
  // timeout or broke the protocol. Waits briefly for a dying module to be
  // reaped so that its exit status is known.
  std::string DescribeFailure();

 private:
  ModuleSession() = default;
  void WatchCalls(int call_timeout_ms);
  void StopWatchdog();

  // Declared first so that it outlives the browser, which uses its
  // connection.
  std::unique_ptr<ModuleProcess> process_;
  std::unique_ptr<BrowserHost> browser_;
  int io_timeout_ms_ = 0;
  int call_timeout_ms_ = 0;

  std::mutex watchdog_mutex_;
  std::condition_variable watchdog_wake_;
  bool watchdog_stop_ = false;   // guarded by watchdog_mutex_
  bool call_timed_out_ = false;  // guarded by watchdog_mutex_
  std::thread watchdog_;
};

}  // namespace vesk_host

#endif  // HOST_BROWSER_MODULE_SESSION_H_

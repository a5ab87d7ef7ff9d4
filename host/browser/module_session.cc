// Start and end of a module session.
#include "host/browser/module_session.h"

#include <chrono>

namespace vesk_host {

namespace {

// How long a module whose connection failed gets to be reaped before it is
// described or killed: a dying process is gone well within this.
constexpr int kExitGraceMs = 500;

}  // namespace

std::unique_ptr<ModuleSession> ModuleSession::Start(
    const SessionOptions& options, std::string* error) {
  std::unique_ptr<ModuleSession> session(new ModuleSession());
  session->io_timeout_ms_ = options.io_timeout_ms;
  session->call_timeout_ms_ = options.call_timeout_ms;
  session->process_ = ModuleProcess::Launch(options.launch, error);
  if (!session->process_) return nullptr;
  if (options.io_timeout_ms > 0 &&
      !session->process_->SetIoTimeout(options.io_timeout_ms)) {
    *error = "cannot set the module connection's timeout";
    return nullptr;
  }
  session->browser_.reset(new BrowserHost(options.browser));
  if (options.call_timeout_ms > 0) {
    session->watchdog_ = std::thread(&ModuleSession::WatchCalls, session.get(),
                                     options.call_timeout_ms);
  }
  if (!session->browser_->Connect(session->process_->connection_desc(),
                                  error)) {
    *error += ": the module " + session->DescribeFailure();
    return nullptr;
  }
  return session;
}

ModuleSession::~ModuleSession() {
  StopWatchdog();
  // The browser goes first: its upcall thread ends when its socket is shut
  // down, and the process object then kills whatever still runs.
  browser_.reset();
  process_.reset();
}

void ModuleSession::WatchCalls(int call_timeout_ms) {
  const int64_t limit_ns = int64_t{call_timeout_ms} * 1000000;
  std::unique_lock<std::mutex> lock(watchdog_mutex_);
  while (!watchdog_stop_) {
    // A check four times per limit is precise enough for a hang detector.
    watchdog_wake_.wait_for(lock,
                            std::chrono::milliseconds(call_timeout_ms / 4 + 1));
    int64_t started = browser_->outer_call_started_ns();
    int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (!watchdog_stop_ && started != 0 && now - started > limit_ns) {
      call_timed_out_ = true;
      // The process watcher then shuts the connection down, which ends the
      // waiting call.
      process_->Kill();
      return;
    }
  }
}

void ModuleSession::StopWatchdog() {
  {
    std::lock_guard<std::mutex> lock(watchdog_mutex_);
    watchdog_stop_ = true;
  }
  watchdog_wake_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

bool ModuleSession::call_timed_out() {
  std::lock_guard<std::mutex> lock(watchdog_mutex_);
  return call_timed_out_;
}

std::string ModuleSession::DescribeFailure() {
  if (call_timed_out()) {
    return "did not finish a call within " + std::to_string(call_timeout_ms_) +
           " ms and was stopped";
  }
  // A module that ended is reaped within moments; its exit says it all.
  if (process_->WaitForExit(kExitGraceMs)) {
    const std::string exit = process_->DescribeExit();
    return (exit.rfind("killed ", 0) == 0 ? "was " : "") + exit;
  }
  std::string silence = io_timeout_ms_ > 0
                            ? "did not answer or read its answers within " +
                                  std::to_string(io_timeout_ms_) + " ms"
                            : "stopped answering";
  return silence + " or broke the protocol (still running; stopped)";
}

bool ModuleSession::Shutdown(int timeout_ms) {
  browser_->DestroyAllInstances();
  if (!browser_->broken()) browser_->ShutdownModule();
  browser_->state().FinishFaultReport();
  // Nothing more can be said to a module whose connection broke: it only
  // gets a moment to end on its own.
  if (browser_->broken() && timeout_ms > kExitGraceMs)
    timeout_ms = kExitGraceMs;
  if (!process_->WaitForExit(timeout_ms)) {
    process_->Kill();
    process_->WaitForExit(-1);
    return false;
  }
  ModuleExit exit = process_->exit();
  return !exit.by_signal && exit.status == 0;
}

}  // namespace vesk_host

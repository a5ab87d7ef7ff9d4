// Start and end of a module session.
#include "host/module_session.h"

#include <chrono>

namespace vesk_host {

std::unique_ptr<ModuleSession> ModuleSession::Start(
    const SessionOptions& options, std::string* error) {
  std::unique_ptr<ModuleSession> session(new ModuleSession());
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
    // Say why when the module is already gone.
    if (session->process_->WaitForExit(1000)) {
      *error += " (module " + session->process_->DescribeExit() + ")";
    }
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

bool ModuleSession::Shutdown(int timeout_ms) {
  browser_->DestroyAllInstances();
  if (!browser_->broken()) browser_->ShutdownModule();
  if (!process_->WaitForExit(timeout_ms)) {
    process_->Kill();
    process_->WaitForExit(-1);
    return false;
  }
  ModuleExit exit = process_->exit();
  return !exit.by_signal && exit.status == 0;
}

}  // namespace vesk_host

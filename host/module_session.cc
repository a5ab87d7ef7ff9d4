// Start and end of a module session.
#include "host/module_session.h"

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
  // The browser goes first: its upcall thread ends when its socket is shut
  // down, and the process object then kills whatever still runs.
  browser_.reset();
  process_.reset();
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

// The start-up sequence of an embedded module.
#include "host/browser/embedding.h"

namespace vesk_host {

namespace {

// How long a module that failed a step but still speaks gets to shut down.
constexpr int kShutdownTimeoutMs = 2000;

// Ends |session| after |step| failed and says why.
bool Fail(std::unique_ptr<ModuleSession> session, const std::string& step,
          std::string* error) {
  std::string cause = session->DescribeFailure();
  session->Shutdown(kShutdownTimeoutMs);
  *error = step + ": the module " + cause;
  return false;
}

}  // namespace

bool StartEmbedding(const EmbeddingOptions& options, Embedding* embedding,
                    std::string* error) {
  embedding->session.reset();
  embedding->instance = 0;
  std::unique_ptr<ModuleSession> session =
      ModuleSession::Start(options.session, error);
  if (!session) return false;
  BrowserHost& browser = session->browser();

  int32_t module_pid = 0, init_result = 0;
  vesk::VeskSrpcError result =
      browser.InitializeModule(UpcallMode::kServed, &module_pid, &init_result);
  if (result != vesk::SRPC_OK) {
    return Fail(std::move(session), "module initialisation failed", error);
  }
  if (init_result != 0) {
    std::string step = "module initialisation failed (the module answered " +
                       std::to_string(init_result) + ")";
    session->Shutdown(kShutdownTimeoutMs);
    *error = step;
    return false;
  }

  int32_t instance = browser.state().CreateInstanceId();
  bool created = false;
  result = browser.DidCreate(instance, options.attributes, &created);
  if (result != vesk::SRPC_OK && browser.broken()) {
    return Fail(std::move(session),
                "the module failed while creating the instance", error);
  }
  if (!created) {
    session->Shutdown(kShutdownTimeoutMs);
    *error = "the module refused the instance";
    return false;
  }

  if (options.has_view &&
      browser.DidChangeView(instance, options.view, options.view) !=
          vesk::SRPC_OK) {
    if (browser.broken()) {
      return Fail(std::move(session), "the first view change failed", error);
    }
    session->Shutdown(kShutdownTimeoutMs);
    *error = "the module failed its first view change";
    return false;
  }
  embedding->session = std::move(session);
  embedding->instance = instance;
  return true;
}

}  // namespace vesk_host

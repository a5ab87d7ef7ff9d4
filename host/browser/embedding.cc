// The start-up sequence of an embedded module.
#include "host/browser/embedding.h"

namespace vesk_host {

namespace {

// Ends |session| after a step failed: shuts it down, tells the embedder,
// and destroys it.
void End(std::unique_ptr<ModuleSession> session,
         const EmbeddingOptions& options) {
  // The session is still alive during the shutdown and the null call, because the by-value
  // |session| is destroyed only when this function is done; a pointer the embedder kept stays
  // usable until it is told.
  session->Shutdown(options.shutdown_timeout_ms);
  if (options.on_session) options.on_session(nullptr);
}

// Ends |session| after |step| failed and says why, with what became of
// the module.
bool Fail(std::unique_ptr<ModuleSession> session, const std::string& step,
          const EmbeddingOptions& options, std::string* error) {
  // Taken before End, which may kill a module that still runs; the description would then tell of
  // that kill instead of the failure.
  std::string cause = session->DescribeFailure();
  End(std::move(session), options);
  *error = step + ": the module " + cause;
  return false;
}

// Ends |session| after a step the module answered with a refusal.
bool Refuse(std::unique_ptr<ModuleSession> session, const std::string& why,
            const EmbeddingOptions& options, std::string* error) {
  End(std::move(session), options);
  *error = why;
  return false;
}

}  // namespace

bool StartEmbedding(const EmbeddingOptions& options, Embedding* embedding,
                    std::string* error) {
  // Emptied first, so a failed start leaves no session and instance 0; a session held from an
  // earlier start is destroyed here, before the new launch.
  embedding->session.reset();
  embedding->instance = 0;
  std::unique_ptr<ModuleSession> session =
      ModuleSession::Start(options.session, error);
  if (!session) return false;
  if (options.on_session) options.on_session(session.get());
  BrowserHost& browser = session->browser();

  int32_t module_pid = 0, init_result = 0;
  vesk::VeskSrpcError result =
      browser.InitializeModule(UpcallMode::kServed, &module_pid, &init_result);
  if (result != vesk::SRPC_OK) {
    return Fail(std::move(session), "module initialisation failed", options,
                error);
  }
  // The call itself succeeded, so this is the module's own verdict: any value but 0 ends the
  // start, and -2 gives "(the module answered -2)".
  if (init_result != 0) {
    return Refuse(std::move(session),
                  "module initialisation failed (the module answered " +
                      std::to_string(init_result) + ")",
                  options, error);
  }

  int32_t instance = browser.state().CreateInstanceId();
  bool created = false;
  result = browser.DidCreate(instance, options.attributes, &created);
  // A failure on an intact connection is not described here; it goes on to the test of |created|,
  // which starts out false.
  if (result != vesk::SRPC_OK && browser.broken()) {
    return Fail(std::move(session),
                "the module failed while creating the instance", options,
                error);
  }
  if (!created) {
    return Refuse(std::move(session), "the module refused the instance",
                  options, error);
  }

  // The one rectangle serves as both position and clip, so the whole view is visible.
  if (options.has_view &&
      browser.DidChangeView(instance, options.view, options.view) !=
          vesk::SRPC_OK) {
    if (browser.broken()) {
      return Fail(std::move(session), "the first view change failed",
                  options, error);
    }
    return Refuse(std::move(session), "the module failed its first view change",
                  options, error);
  }
  // Moving the pointer leaves the session at its address, so the one given to on_session stays
  // valid.
  embedding->session = std::move(session);
  embedding->instance = instance;
  return true;
}

}  // namespace vesk_host

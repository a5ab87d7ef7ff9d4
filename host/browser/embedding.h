// Starting a module embedded by the command line or a headless run (an
// embed on the web server has a sequence of its own, which also takes the
// instance's script object): launch the module and learn its methods,
// initialise it, create one instance with the embedding's attributes and,
// unless the embedder sizes it later, give it its first view. A failure
// names the step that failed and ends the module; where the module broke
// during the step, the error also says what became of it (its exit status,
// the signal that ended it, or the timeout that stopped it).
#ifndef HOST_BROWSER_EMBEDDING_H_
#define HOST_BROWSER_EMBEDDING_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/base/geometry.h"
#include "host/browser/module_session.h"

namespace vesk_host {

struct EmbeddingOptions {
  SessionOptions session;
  // The embedding's attributes, "name" and "value" each, handed to the
  // instance as it is created.
  std::vector<std::pair<std::string, std::string>> attributes;
  // The instance's first view (position and clip); none when |has_view| is
  // false, for an embedder that sizes it later.
  bool has_view = true;
  Rect view;
  // How long a module that failed a step but still speaks gets to shut
  // down.
  int shutdown_timeout_ms = 2000;
  // Called (on the starting thread) with the session once the module
  // runs, before it is initialised, so that the embedder can reach it
  // while it starts (to kill it from another thread, say); called with
  // null once a failed start has ended the module, before the session is
  // destroyed.
  std::function<void(ModuleSession* session)> on_session;
};

struct Embedding {
  std::unique_ptr<ModuleSession> session;
  int32_t instance = 0;
};

// Runs the start-up sequence. False with |error| set to one sentence (and
// the module ended) when any step fails.
bool StartEmbedding(const EmbeddingOptions& options, Embedding* embedding,
                    std::string* error);

}  // namespace vesk_host

#endif  // HOST_BROWSER_EMBEDDING_H_

// Completion callbacks of operations that the browser finishes later, by
// id: a PPB operation registers its callback (and, for reads, the buffer
// the data goes to) and passes the id to the browser; the browser's
// "RunCompletionCallback" takes the entry back by that id.
//
// Main thread only; no lock. Ids start at 1 and are never reused.
#ifndef SRC_SHARED_PPAPI_PROXY_CALLBACK_REGISTRY_H_
#define SRC_SHARED_PPAPI_PROXY_CALLBACK_REGISTRY_H_

#include <cstdint>
#include <map>

#include "ppapi/c/pp_completion_callback.h"

namespace ppapi_proxy {

// A registered completion. |read_buffer| belongs to the module code that
// started the operation and stays valid until the callback has run; at most
// |read_buffer_capacity| bytes may be written to it.
struct RegisteredCallback {
  PP_CompletionCallback callback;
  char* read_buffer;
  uint32_t read_buffer_capacity;
};

class CallbackRegistry {
 public:
  // The process-wide registry, made on first use.
  static CallbackRegistry* Get();

  // Stores |callback| under a new id and returns it; returns 0 and stores
  // nothing when the callback has no function.
  int32_t Register(PP_CompletionCallback callback);
  // The same with the buffer that received data is copied into (at most
  // |read_buffer_capacity| bytes).
  int32_t Register(PP_CompletionCallback callback, char* read_buffer,
                   uint32_t read_buffer_capacity);

  // Removes and returns the entry of |id|; an unknown id gives an entry
  // with no function and no buffer.
  RegisteredCallback Take(int32_t id);

  // Entries waiting for their completion; for tests.
  size_t PendingCount() const { return callbacks_.size(); }

 private:
  CallbackRegistry() = default;
  ~CallbackRegistry() = delete;  // never destroyed

  int32_t next_callback_id_ = 1;
  std::map<int32_t, RegisteredCallback> callbacks_;
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_CALLBACK_REGISTRY_H_

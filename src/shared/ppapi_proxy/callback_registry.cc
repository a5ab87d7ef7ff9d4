// The completion-callback registry.
#include "src/shared/ppapi_proxy/callback_registry.h"

namespace ppapi_proxy {

// Keeps each registered callback in a map under its own id until that id is taken. Both Register
// overloads end in the same store, and Take removes what it returns, so an id yields its callback
// at most once.
CallbackRegistry* CallbackRegistry::Get() {
  // Process-lifetime singleton, never destroyed.
  static CallbackRegistry* const registry = new CallbackRegistry();
  return registry;
}

int32_t CallbackRegistry::Register(PP_CompletionCallback callback) {
  return Register(callback, nullptr, 0);
}

int32_t CallbackRegistry::Register(PP_CompletionCallback callback,
                                   char* read_buffer,
                                   uint32_t read_buffer_capacity) {
  if (callback.func == nullptr) return 0;
  // The counter advances only for a stored callback, so 0 stays free to mean that nothing was
  // registered.
  const int32_t id = next_callback_id_++;
  callbacks_[id] = RegisteredCallback{
      callback, read_buffer, read_buffer != nullptr ? read_buffer_capacity : 0};
  return id;
}

RegisteredCallback CallbackRegistry::Take(int32_t id) {
  auto found = callbacks_.find(id);
  if (found == callbacks_.end()) {
    return RegisteredCallback{PP_CompletionCallback{nullptr, nullptr}, nullptr,
                              0};
  }
  // Copied out first, because the erase destroys the map's entry.
  RegisteredCallback entry = found->second;
  callbacks_.erase(found);
  return entry;
}

}  // namespace ppapi_proxy

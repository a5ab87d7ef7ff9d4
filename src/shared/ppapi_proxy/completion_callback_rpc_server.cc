// Completion of module operations by the browser.
#include "src/shared/ppapi_proxy/completion_callback_rpc_server.h"

#include <cstring>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/callback_registry.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {

void CompletionCallbackRpcServer::RunCompletionCallback(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t callback_id,
    int32_t result, uint32_t read_bytes, char* read_data) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  // Taken before it runs, so that the callback may register again.
  const RegisteredCallback entry = CallbackRegistry::Get()->Take(callback_id);
  if (entry.callback.func == nullptr) return;
  // A read's result is the number of bytes now in the buffer, which module
  // code then reads: it may not exceed what the buffer holds.
  if (entry.read_buffer != nullptr && result > 0 &&
      static_cast<uint32_t>(result) > entry.read_buffer_capacity) {
    ProxyTrace("RunCompletionCallback: result %d for a buffer of %u\n", result,
               entry.read_buffer_capacity);
    entry.callback.func(entry.callback.user_data, PP_ERROR_FAILED);
    return;
  }
  if (read_bytes != 0 && entry.read_buffer != nullptr) {
    if (read_bytes > entry.read_buffer_capacity || read_data == nullptr) {
      // More than the module asked for: the operation fails rather than
      // overrunning the module's buffer or losing data silently.
      ProxyTrace("RunCompletionCallback: %u bytes for a buffer of %u\n",
                 read_bytes, entry.read_buffer_capacity);
      entry.callback.func(entry.callback.user_data, PP_ERROR_FAILED);
      return;
    }
    std::memcpy(entry.read_buffer, read_data, read_bytes);
  }
  entry.callback.func(entry.callback.user_data, result);
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

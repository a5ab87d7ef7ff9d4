// Handler of the browser's "RunCompletionCallback": finishes an operation
// that the module started with a registered completion callback.
#ifndef SRC_SHARED_PPAPI_PROXY_COMPLETION_CALLBACK_RPC_SERVER_H_
#define SRC_SHARED_PPAPI_PROXY_COMPLETION_CALLBACK_RPC_SERVER_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class CompletionCallbackRpcServer {
 public:
  // "RunCompletionCallback:iiC:". Takes the callback registered under
  // |callback_id| (failing for an unknown id), copies |read_bytes| into its
  // read buffer, and runs it with |result|. Data larger than the buffer
  // registered is never copied: the callback then runs with
  // PP_ERROR_FAILED and the request fails.
  static void RunCompletionCallback(vesk::RpcRecord* rpc,
                                    vesk::SrpcClosure* done,
                                    int32_t callback_id, int32_t result,
                                    uint32_t read_bytes, char* read_data);
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_COMPLETION_CALLBACK_RPC_SERVER_H_

// Handlers of the browser's module-level requests: initialisation (which
// installs the browser's service, records the channels and the module id
// and calls the module's entry point), shutdown (which ends the server
// loop), and the module's interface query.
#ifndef SRC_SHARED_PPAPI_PROXY_PPP_RPC_SERVER_H_
#define SRC_SHARED_PPAPI_PROXY_PPP_RPC_SERVER_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class PppRpcServer {
 public:
  // "PPP_InitializeModule:iihs:ii". Owns |upcall_channel_desc|: it becomes
  // the upcall channel's descriptor or is closed.
  static void PPP_InitializeModule(vesk::RpcRecord* rpc,
                                   vesk::SrpcClosure* done, int32_t unused,
                                   int32_t module_id,
                                   int32_t upcall_channel_desc,
                                   char* service_description,
                                   int32_t* module_pid, int32_t* success);
  // "PPP_ShutdownModule::". Answers with the break result.
  static void PPP_ShutdownModule(vesk::RpcRecord* rpc, vesk::SrpcClosure* done);
  // "PPP_GetInterface:s:i"
  static void PPP_GetInterface(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                               char* interface_name,
                               int32_t* exports_interface_named);
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PPP_RPC_SERVER_H_

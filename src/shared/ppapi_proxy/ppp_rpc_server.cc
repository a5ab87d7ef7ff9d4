// Module initialisation, shutdown and interface queries from the browser.
#include "src/shared/ppapi_proxy/ppp_rpc_server.h"

#include <memory>
#include <utility>

#include "platform/runtime.h"
#include "platform/scoped_descriptor.h"
#include "ppapi/c/ppp.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/upcall_connection.h"
#include "srpc/srpc_service.h"

namespace ppapi_proxy {

// Starts and stops the module at the browser's request and tells which interfaces it exports.
// Initialisation goes in stages: the service text becomes the channel's client service, the upcall
// descriptor becomes a connection, the module id is recorded, and only then is the module's entry
// point called, because it may look up browser interfaces at once. Shutdown runs the module's own
// code first and drops the id and upcall connection afterwards. Each handler sets SRPC_APP_ERROR
// early, so a premature return reports failure, and its ClosureRunner completes the request on the
// way out.
void PppRpcServer::PPP_InitializeModule(vesk::RpcRecord* rpc,
                                        vesk::SrpcClosure* done,
                                        int32_t /*unused*/, int32_t module_id,
                                        int32_t upcall_channel_desc,
                                        char* service_description,
                                        int32_t* module_pid, int32_t* success) {
  ClosureRunner runner(done);
  // Takes ownership before anything can fail, so the early returns also close the descriptor.
  vesk::ScopedDescriptor upcall_descriptor(upcall_channel_desc);
  rpc->result = vesk::SRPC_APP_ERROR;
  *module_pid = 0;
  *success = 0;
  ProxyTrace("PPP_InitializeModule: module=%u: %s\n", module_id,
             service_description);

  vesk::SrpcService* service = vesk::NewServiceFromText(service_description);
  if (service == nullptr) {
    ProxyTrace(
        "PPP_InitializeModule: failed to export service on main channel\n");
    return;
  }
  // The browser's methods become the client service of the channel this
  // request arrived on; every PPB call goes out on it.
  vesk::SrpcChannel* channel = rpc->channel;
  // Without this the service that the channel held before would leak when the pointer is
  // overwritten.
  vesk::DeleteService(channel->client);
  channel->client = service;
  SetMainChannel(channel);

  std::unique_ptr<UpcallConnection> upcall =
      UpcallConnection::Open(std::move(upcall_descriptor));
  if (upcall == nullptr) {
    ProxyTrace("PPP_InitializeModule: failed to construct upcall channel\n");
    // Undoes the two steps above, so that neither the channel nor the globals keep pointing at a
    // deleted service.
    vesk::DeleteService(channel->client);
    channel->client = nullptr;
    SetMainChannel(nullptr);
    return;
  }
  // A repeated initialisation replaces the earlier upcall channel.
  ReplaceUpcallConnection(std::move(upcall));
  SetModuleId(channel, module_id);

  *success = ::PPP_InitializeModule(module_id, LookupBrowserInterface);
  *module_pid = vesk::Runtime().process_id();
  // The entry point's own code travels in success: a module returning -2 still gives SRPC_OK here.
  rpc->result = vesk::SRPC_OK;
}

void PppRpcServer::PPP_ShutdownModule(vesk::RpcRecord* rpc,
                                      vesk::SrpcClosure* done) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  ProxyTrace("PPP_ShutdownModule\n");
  ::PPP_ShutdownModule();
  ClearModuleId(rpc->channel);
  ReplaceUpcallConnection(nullptr);
  // Makes the server loop stop after this answer; the browser's call itself still returns SRPC_OK.
  rpc->result = vesk::SRPC_BREAK;
  ProxyTrace("PPP_ShutdownModule: %s\n",
             vesk::VeskSrpcErrorString(vesk::SRPC_BREAK));
}

void PppRpcServer::PPP_GetInterface(vesk::RpcRecord* rpc,
                                    vesk::SrpcClosure* done,
                                    char* interface_name,
                                    int32_t* exports_interface_named) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  *exports_interface_named = 0;
  ProxyTrace("PPP_GetInterface('%s')\n", interface_name);
  *exports_interface_named =
      ::PPP_GetInterface(interface_name) != nullptr ? 1 : 0;
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

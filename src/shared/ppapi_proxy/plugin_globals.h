// The proxy's process-wide state (the channels to the browser, the module
// id, the main thread) and the registry through which module code obtains
// the browser interfaces that the proxy implements.
//
// The globals are written only on the main thread while the browser's
// initialise and shutdown requests are served; reads need no lock.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_GLOBALS_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_GLOBALS_H_

#include <cstdint>
#include <memory>

#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_var_deprecated.h"
#include "src/shared/ppapi_proxy/upcall_connection.h"
#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

// Every proxy operation that fails to produce a resource returns this.
constexpr PP_Resource kInvalidResource = 0;

// The channel on which the browser initialised the module; it carries every
// PPB call. None until initialisation has installed the browser's service.
vesk::SrpcChannel* MainChannel();
void SetMainChannel(vesk::SrpcChannel* channel);

// The second client channel to the browser, kept open until shutdown; none
// before initialisation.
vesk::SrpcChannel* UpcallChannel();
// The descriptor of the upcall channel, -1 when there is none.
int32_t UpcallChannelDescriptor();
// Installs |connection| (may be null), ending the one installed before:
// its channel is destroyed and its descriptor closed.
void ReplaceUpcallConnection(std::unique_ptr<UpcallConnection> connection);

// The module id the browser assigned; 0 when none. The channel argument
// selects nothing: there is one id per process.
PP_Module ModuleId();
void SetModuleId(vesk::SrpcChannel* channel, PP_Module module_id);
void ClearModuleId(vesk::SrpcChannel* channel);

// Marks the calling thread as the main thread; a second call ends the
// process (unreachable-path marker).
void RecordMainThread();
// True on the thread that RecordMainThread marked.
bool IsMainThreadRecorded();

// The browser-interface getter handed to the module: asks the browser
// whether it exports |interface_name| ("PPB_GetInterface:s:i" on the main
// channel) and, if it does, returns the proxy's table of that exact name, or
// null. Names outside the registry are still asked about.
const void* LookupBrowserInterface(const char* interface_name);
// As LookupBrowserInterface, but a missing interface is fatal.
const void* RequireBrowserInterface(const char* interface_name);

// "PPB_Core;0.3" and "PPB_Var(Deprecated);0.3" through
// RequireBrowserInterface; not cached, so each use costs one browser call.
const PPB_Core* CoreInterface();
const PPB_Var_Deprecated* VarInterface();

// One row of the interface registry.
struct InterfaceRegistryRow {
  const char* name;
  const void* (*getter)();
};
constexpr uint32_t kInterfaceRegistrySize = 12;
// The 12 rows in search order.
const InterfaceRegistryRow* InterfaceRegistry();

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_GLOBALS_H_

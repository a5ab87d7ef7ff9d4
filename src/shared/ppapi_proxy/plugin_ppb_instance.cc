// "PPB_Instance;0.4" over the main channel.
#include "src/shared/ppapi_proxy/plugin_ppb_instance.h"

#include <new>

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// The table from GetInterface forwards BindGraphics and GetWindowObject to the browser, while its
// other three entries stop at UNTESTED_PATH. Both forwarders start from an error result, so a
// missing main channel ends like a failed call, with PP_FALSE or the undefined var. The window
// object arrives as bytes in a heap buffer and passes through DecodeVars before the caller sees
// it.
constexpr const char* kProxySourceFile = kPluginPpbInstanceFile;

PP_Var GetWindowObject(PP_Instance instance) {
  ProxyTrace("PPB_Instance::GetWindowObject: instance=%d\n", instance);
  PP_Var window = PP_MakeUndefined();
  char* buffer = new (std::nothrow) char[kVarBufferSize];
  if (buffer == nullptr) return window;
  // This goes in as the room in buffer and comes back as the byte count handed to DecodeVars.
  uint32_t window_bytes = kVarBufferSize;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_Instance_GetWindowObject(
        MainChannel(), instance, &window_bytes, buffer);
  }
  ProxyTrace("PPB_Instance::GetWindowObject: %s\n",
             vesk::VeskSrpcErrorString(result));
  if (result == vesk::SRPC_OK) {
    // A failed decode leaves the undefined var.
    if (!DecodeVars(MainChannel(), buffer, window_bytes, 1, &window)) {
      window = PP_MakeUndefined();
    }
  }
  delete[] buffer;
  return window;
}

PP_Var GetOwnerElementObject(PP_Instance instance) {
  ProxyTrace("PPB_Instance::GetOwnerElementObject: instance=%x\n", instance);
  // No return follows because control does not come back from here: the call ends the module.
  UNTESTED_PATH();
}

PP_Bool BindGraphics(PP_Instance instance, PP_Resource device) {
  ProxyTrace("PPB_Instance::BindGraphics: instance=%x, device=%u\n", instance,
             device);
  int32_t success = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_Instance_BindGraphics(
        MainChannel(), instance, device, &success);
  }
  ProxyTrace("PPB_Instance::BindGraphics: %s\n",
             vesk::VeskSrpcErrorString(result));
  // The call must have gone through and the flag must be non-zero; a flag from a failed call does
  // not count.
  return (result == vesk::SRPC_OK && success != 0) ? PP_TRUE : PP_FALSE;
}

PP_Bool IsFullFrame(PP_Instance instance) {
  ProxyTrace("PPB_Instance::IsFullFrame: instance=%x\n", instance);
  UNTESTED_PATH();
}

PP_Var ExecuteScript(PP_Instance instance, PP_Var /*script*/,
                     PP_Var* /*exception*/) {
  ProxyTrace("PPB_Instance::ExecuteScript: instance=%x\n", instance);
  UNTESTED_PATH();
}

const PPB_Instance kInstanceInterface = {
    GetWindowObject, GetOwnerElementObject, BindGraphics,
    IsFullFrame,     ExecuteScript,
};

}  // namespace

const PPB_Instance* PluginInstance::GetInterface() {
  return &kInstanceInterface;
}

}  // namespace ppapi_proxy

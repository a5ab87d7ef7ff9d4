// The proxy's globals, their accessors, and the browser-interface registry.
#include "src/shared/ppapi_proxy/plugin_globals.h"

#include <cstring>

#include "ppapi/c/ppb_audio.h"
#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/c/ppb_buffer_dev.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_graphics_3d_dev.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/c/ppb_url_response_info.h"
#include "src/shared/ppapi_proxy/plugin_audio.h"
#include "src/shared/ppapi_proxy/plugin_buffer.h"
#include "src/shared/ppapi_proxy/plugin_core.h"
#include "src/shared/ppapi_proxy/plugin_graphics_2d.h"
#include "src/shared/ppapi_proxy/plugin_graphics_3d.h"
#include "src/shared/ppapi_proxy/plugin_image_data.h"
#include "src/shared/ppapi_proxy/plugin_ppb_instance.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_loader.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_request_info.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_response_info.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// Holds the process-wide channels and module id, and resolves interface names for module code. A
// lookup first asks the browser over the main channel and then searches the fixed rows, so a table
// is handed out only when both sides know the name. The main channel therefore has to be set
// before a lookup can succeed. The typed getters at the end go through the fatal variant, so their
// callers need no null check.
constexpr const char* kProxySourceFile = kPluginGlobalsFile;

// Borrowed: SetMainChannel overwrites the pointer and never deletes the old channel, so its owner
// must keep it alive while it is installed here.
vesk::SrpcChannel* main_channel = nullptr;
// Owned; a plain pointer so that no destructor runs at process exit while
// other threads may still be running.
UpcallConnection* upcall_connection = nullptr;
PP_Module module_id = 0;

// The registry rows' getters return the tables as untyped pointers.
template <typename T, const T* (*Getter)()>
const void* Untyped() {
  // Each instantiation is a real function with the signature a row needs, so no getter has to be
  // called through a function pointer cast to another type, which would be undefined.
  return Getter();
}

// The bound comes from the header. An extra row fails to compile, but a missing one leaves a
// trailing row with a null name, which the strcmp in LookupBrowserInterface must not meet; change
// the constant and the rows together.
const InterfaceRegistryRow kInterfaceRegistry[kInterfaceRegistrySize] = {
    {PPB_AUDIO_INTERFACE, Untyped<PPB_Audio, PluginAudio::GetInterface>},
    {PPB_AUDIO_CONFIG_INTERFACE,
     Untyped<PPB_AudioConfig, PluginAudioConfig::GetInterface>},
    {PPB_BUFFER_DEV_INTERFACE,
     Untyped<PPB_Buffer_Dev, PluginBuffer::GetInterface>},
    {PPB_CORE_INTERFACE, Untyped<PPB_Core, PluginCore::GetInterface>},
    {PPB_GRAPHICS_2D_INTERFACE,
     Untyped<PPB_Graphics2D, PluginGraphics2D::GetInterface>},
    {PPB_GRAPHICS_3D_DEV_INTERFACE,
     Untyped<PPB_Graphics3D_Dev, PluginGraphics3D::GetInterface>},
    {PPB_IMAGEDATA_INTERFACE,
     Untyped<PPB_ImageData, PluginImageData::GetInterface>},
    {PPB_INSTANCE_INTERFACE,
     Untyped<PPB_Instance, PluginInstance::GetInterface>},
    {PPB_URLLOADER_INTERFACE,
     Untyped<PPB_URLLoader, PluginURLLoader::GetInterface>},
    {PPB_URLREQUESTINFO_INTERFACE,
     Untyped<PPB_URLRequestInfo, PluginURLRequestInfo::GetInterface>},
    {PPB_URLRESPONSEINFO_INTERFACE,
     Untyped<PPB_URLResponseInfo, PluginURLResponseInfo::GetInterface>},
    {PPB_VAR_DEPRECATED_INTERFACE,
     Untyped<PPB_Var_Deprecated, PluginVar::GetInterface>},
};

}  // namespace

vesk::SrpcChannel* MainChannel() { return main_channel; }
void SetMainChannel(vesk::SrpcChannel* channel) { main_channel = channel; }

vesk::SrpcChannel* UpcallChannel() {
  return upcall_connection != nullptr ? upcall_connection->channel() : nullptr;
}

int32_t UpcallChannelDescriptor() {
  return upcall_connection != nullptr ? upcall_connection->descriptor() : -1;
}

void ReplaceUpcallConnection(std::unique_ptr<UpcallConnection> connection) {
  // Takes over the previous connection, which is destroyed when the function returns. By then the
  // new pointer is in place, so the accessors no longer lead to the connection being torn down. A
  // null argument leaves none installed.
  std::unique_ptr<UpcallConnection> old(upcall_connection);
  upcall_connection = connection.release();
}

PP_Module ModuleId() { return module_id; }
void SetModuleId(vesk::SrpcChannel* /*channel*/, PP_Module id) {
  module_id = id;
}
void ClearModuleId(vesk::SrpcChannel* /*channel*/) { module_id = 0; }

const InterfaceRegistryRow* InterfaceRegistry() { return kInterfaceRegistry; }

const void* LookupBrowserInterface(const char* interface_name) {
  // Must come before the trace and the strcmp, which both need a real string.
  if (interface_name == nullptr) return nullptr;
  ProxyTrace("PPB_GetInterface('%s')\n", interface_name);
  int32_t exports_interface_named = 0;
  // Module code receives this getter only through initialisation, so the
  // main channel exists; without one there is nobody to ask.
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_GetInterface(MainChannel(), interface_name,
                                                  &exports_interface_named);
  }
  ProxyTrace("PPB_GetInterface('%s'): %s\n", interface_name,
             vesk::VeskSrpcErrorString(result));
  const void* table = nullptr;
  // Both conditions matter: the call has to succeed and the answer has to be non-zero. An exported
  // "PPB_Core;0.4" passes this test but matches no row, so the result stays null.
  if (result == vesk::SRPC_OK && exports_interface_named != 0) {
    for (const InterfaceRegistryRow& row : kInterfaceRegistry) {
      // The whole string is compared, version and letter case included, so "ppb_core;0.3" does not
      // match "PPB_Core;0.3".
      if (std::strcmp(row.name, interface_name) == 0) {
        table = row.getter();
        break;
      }
    }
  }
  ProxyTrace("PPB_GetInterface('%s'): %p\n", interface_name, table);
  return table;
}

const void* RequireBrowserInterface(const char* interface_name) {
  const void* ppb_interface = LookupBrowserInterface(interface_name);
  if (ppb_interface == nullptr) {
    // Traced before the check below so that the missing name is on record when the process ends.
    ProxyTrace("PPB_GetInterface: %s not found\n", interface_name);
  }
  PROXY_CHECK(ppb_interface);
  return ppb_interface;
}

const PPB_Core* CoreInterface() {
  // The cast is sound because the row of this name is built from PluginCore::GetInterface, which
  // returns this very type; a row and its typed getter must change together.
  return static_cast<const PPB_Core*>(
      RequireBrowserInterface(PPB_CORE_INTERFACE));
}

const PPB_Var_Deprecated* VarInterface() {
  return static_cast<const PPB_Var_Deprecated*>(
      RequireBrowserInterface(PPB_VAR_DEPRECATED_INTERFACE));
}

}  // namespace ppapi_proxy

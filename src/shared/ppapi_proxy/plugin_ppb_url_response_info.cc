// "PPB_URLResponseInfo;0.1" over the main channel; property values arrive in
// the var encoding.
#include "src/shared/ppapi_proxy/plugin_ppb_url_response_info.h"

#include <new>

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// Answers the module's questions about a URL response by asking the browser over the main channel,
// one synchronous call each. Resource checks and file references come back as plain numbers, while
// a property comes back as encoded bytes that are decoded into a var. Without a channel, or when a
// call fails, the caller gets PP_FALSE, an undefined var or an invalid resource, with no separate
// error code. The functions share no state and are reached through the constant table that
// GetInterface returns.
PP_Bool IsURLResponseInfo(PP_Resource resource) {
  ProxyTrace("PPB_URLResponseInfo::IsURLResponseInfo: resource=%x\n", resource);
  int32_t success = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLResponseInfo_IsURLResponseInfo(
        MainChannel(), resource, &success);
  }
  ProxyTrace("PPB_URLResponseInfo::IsURLResponseInfo: %s\n",
             vesk::VeskSrpcErrorString(result));
  return (result == vesk::SRPC_OK && success != 0) ? PP_TRUE : PP_FALSE;
}

// Receives the encoded property in a temporary heap buffer and decodes exactly one var from it. An
// undefined result can mean that memory, the channel, the call or the decoding failed.
PP_Var GetProperty(PP_Resource response, PP_URLResponseProperty property) {
  ProxyTrace("PPB_URLResponseInfo::GetProperty: response=%x\n", response);
  PP_Var value = PP_MakeUndefined();
  char* buffer = new (std::nothrow) char[kVarBufferSize];
  if (buffer == nullptr) return value;
  // Tells the call how much room buffer has; afterwards it holds the number of bytes to decode.
  uint32_t value_bytes = kVarBufferSize;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLResponseInfo_GetProperty(
        MainChannel(), response, property, &value_bytes, buffer);
  }
  ProxyTrace("PPB_URLResponseInfo::GetProperty: %s\n",
             vesk::VeskSrpcErrorString(result));
  // Only a successful call leaves bytes worth decoding, otherwise value keeps its undefined start.
  if (result == vesk::SRPC_OK) {
    // A failed decode leaves the undefined var.
    if (!DecodeVars(MainChannel(), buffer, value_bytes, 1, &value)) {
      value = PP_MakeUndefined();
    }
  }
  delete[] buffer;
  return value;
}

PP_Resource GetBodyAsFileRef(PP_Resource response) {
  ProxyTrace("PPB_URLResponseInfo::GetBodyAsFileRef: response=%x\n", response);
  PP_Resource file_ref = kInvalidResource;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLResponseInfo_GetBodyAsFileRef(
        MainChannel(), response, &file_ref);
  }
  ProxyTrace("PPB_URLResponseInfo::GetBodyAsFileRef: %s\n",
             vesk::VeskSrpcErrorString(result));
  // A successful call may itself yield 0, so the caller cannot tell a response without a file from
  // a failed call.
  return result == vesk::SRPC_OK ? file_ref : kInvalidResource;
}

// Positional as well: the order has to follow the fields of PPB_URLResponseInfo.
const PPB_URLResponseInfo kURLResponseInfoInterface = {
    IsURLResponseInfo,
    GetProperty,
    GetBodyAsFileRef,
};

}  // namespace

const PPB_URLResponseInfo* PluginURLResponseInfo::GetInterface() {
  return &kURLResponseInfoInterface;
}

}  // namespace ppapi_proxy

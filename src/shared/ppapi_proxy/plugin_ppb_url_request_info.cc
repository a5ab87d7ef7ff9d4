// "PPB_URLRequestInfo;0.2" over the main channel; property values travel in
// the var encoding. Appending to the body is not served and ends the module.
#include "src/shared/ppapi_proxy/plugin_ppb_url_request_info.h"

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// Forwards the module's URL request calls to the browser over the main channel and turns the
// replies into plain return values. Creating, checking and setting a property each make one
// synchronous call, and a missing channel, a failed call and a negative answer all end in an
// invalid resource or PP_FALSE. A property value is first encoded into a temporary buffer that
// SetProperty owns and frees. No state is kept between calls, and callers reach the functions
// through the constant table that GetInterface returns.
constexpr const char* kProxySourceFile = kPluginPpbUrlRequestInfoFile;

PP_Resource Create(PP_Instance instance) {
  ProxyTrace("PPB_URLRequestInfo::Create: instance=%x\n", instance);
  PP_Resource request = kInvalidResource;
  // Starting from an error makes a missing channel take the same path as a failed call, trace
  // included.
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLRequestInfo_Create(MainChannel(),
                                                           instance, &request);
  }
  ProxyTrace("PPB_URLRequestInfo::Create: %s\n",
             vesk::VeskSrpcErrorString(result));
  // The result is tested before the number is used, so whatever a failed call left in request
  // never reaches the module.
  return result == vesk::SRPC_OK ? request : kInvalidResource;
}

PP_Bool IsURLRequestInfo(PP_Resource resource) {
  ProxyTrace("PPB_URLRequestInfo::IsURLRequestInfo: resource=%x\n", resource);
  int32_t success = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLRequestInfo_IsURLRequestInfo(
        MainChannel(), resource, &success);
  }
  ProxyTrace("PPB_URLRequestInfo::IsURLRequestInfo: %s\n",
             vesk::VeskSrpcErrorString(result));
  // Both conditions are needed: the call has to get through and the browser has to answer
  // non-zero.
  return (result == vesk::SRPC_OK && success != 0) ? PP_TRUE : PP_FALSE;
}

PP_Bool SetProperty(PP_Resource request, PP_URLRequestProperty property,
                    PP_Var value) {
  ProxyTrace("PPB_URLRequestInfo::SetProperty: request=%x\n", request);
  // Goes in as the buffer's capacity and comes back as the encoded size, which is what the browser
  // call sends.
  uint32_t value_bytes = kVarBufferSize;
  char* encoded = EncodeVarsToNewBuffer(&value, 1, &value_bytes);
  // A value that cannot be encoded (an unknown type, a string too long for
  // one message) is refused here; the browser is not asked.
  if (encoded == nullptr) {
    ProxyTrace("PPB_URLRequestInfo::SetProperty: value not encodable\n");
    return PP_FALSE;
  }
  int32_t success = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLRequestInfo_SetProperty(
        MainChannel(), request, property, value_bytes, encoded, &success);
  }
  ProxyTrace("PPB_URLRequestInfo::SetProperty: %s\n",
             vesk::VeskSrpcErrorString(result));
  // Reached whether or not there was a channel; the early return above has no buffer to free.
  delete[] encoded;
  return (result == vesk::SRPC_OK && success != 0) ? PP_TRUE : PP_FALSE;
}

PP_Bool AppendDataToBody(PP_Resource request, const char* /*data*/,
                         uint32_t /*len*/) {
  ProxyTrace("PPB_URLRequestInfo::AppendDataToBody: request=%x\n", request);
  // Ends the module, which is why a function with a result has no return statement.
  UNTESTED_PATH();
}

PP_Bool AppendFileToBody(PP_Resource request, PP_Resource /*file_ref*/,
                         int64_t /*start_offset*/, int64_t /*number_of_bytes*/,
                         PP_Time /*expected_last_modified_time*/) {
  ProxyTrace("PPB_URLRequestInfo::AppendFileToBody: request=%x\n", request);
  UNTESTED_PATH();
}

// The initializers are positional, so their order has to match the fields of PPB_URLRequestInfo.
const PPB_URLRequestInfo kURLRequestInfoInterface = {
    Create, IsURLRequestInfo, SetProperty, AppendDataToBody, AppendFileToBody,
};

}  // namespace

const PPB_URLRequestInfo* PluginURLRequestInfo::GetInterface() {
  return &kURLRequestInfoInterface;
}

}  // namespace ppapi_proxy

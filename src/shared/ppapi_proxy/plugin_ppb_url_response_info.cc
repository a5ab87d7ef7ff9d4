// "PPB_URLResponseInfo;0.1" without URL loading: failure values.
#include "src/shared/ppapi_proxy/plugin_ppb_url_response_info.h"

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

PP_Bool IsURLResponseInfo(PP_Resource resource) {
  ProxyTrace("PPB_URLResponseInfo::IsURLResponseInfo: resource=%x\n", resource);
  return PP_FALSE;
}

PP_Var GetProperty(PP_Resource response, PP_URLResponseProperty /*property*/) {
  ProxyTrace("PPB_URLResponseInfo::GetProperty: response=%x\n", response);
  return PP_MakeUndefined();
}

PP_Resource GetBodyAsFileRef(PP_Resource response) {
  ProxyTrace("PPB_URLResponseInfo::GetBodyAsFileRef: response=%x\n", response);
  return kInvalidResource;
}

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

// "PPB_URLRequestInfo;0.2" without URL loading: failure values and path
// markers.
#include "src/shared/ppapi_proxy/plugin_ppb_url_request_info.h"

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

constexpr const char* kProxySourceFile = kPluginPpbUrlRequestInfoFile;

PP_Resource Create(PP_Instance instance) {
  ProxyTrace("PPB_URLRequestInfo::Create: instance=%x\n", instance);
  return kInvalidResource;
}

PP_Bool IsURLRequestInfo(PP_Resource resource) {
  ProxyTrace("PPB_URLRequestInfo::IsURLRequestInfo: resource=%x\n", resource);
  return PP_FALSE;
}

PP_Bool SetProperty(PP_Resource request, PP_URLRequestProperty /*property*/,
                    PP_Var /*value*/) {
  ProxyTrace("PPB_URLRequestInfo::SetProperty: request=%x\n", request);
  return PP_FALSE;
}

PP_Bool AppendDataToBody(PP_Resource request, const char* /*data*/,
                         uint32_t /*len*/) {
  ProxyTrace("PPB_URLRequestInfo::AppendDataToBody: request=%x\n", request);
  UNTESTED_PATH();
}

PP_Bool AppendFileToBody(PP_Resource request, PP_Resource /*file_ref*/,
                         int64_t /*start_offset*/, int64_t /*number_of_bytes*/,
                         PP_Time /*expected_last_modified_time*/) {
  ProxyTrace("PPB_URLRequestInfo::AppendFileToBody: request=%x\n", request);
  UNTESTED_PATH();
}

const PPB_URLRequestInfo kURLRequestInfoInterface = {
    Create, IsURLRequestInfo, SetProperty, AppendDataToBody, AppendFileToBody,
};

}  // namespace

const PPB_URLRequestInfo* PluginURLRequestInfo::GetInterface() {
  return &kURLRequestInfoInterface;
}

}  // namespace ppapi_proxy

// The proxy's "PPB_URLRequestInfo;0.2". Requests live in the browser; the
// module holds only their untracked resource numbers. Appending to the body
// is not served and ends the module.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_REQUEST_INFO_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_REQUEST_INFO_H_

#include "ppapi/c/ppb_url_request_info.h"

namespace ppapi_proxy {

class PluginURLRequestInfo {
 public:
  static const PPB_URLRequestInfo* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_REQUEST_INFO_H_

// The proxy's "PPB_URLResponseInfo;0.1". Responses live in the browser; the
// module holds only their untracked resource numbers.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_RESPONSE_INFO_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_RESPONSE_INFO_H_

#include "ppapi/c/ppb_url_response_info.h"

namespace ppapi_proxy {

class PluginURLResponseInfo {
 public:
  static const PPB_URLResponseInfo* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_RESPONSE_INFO_H_

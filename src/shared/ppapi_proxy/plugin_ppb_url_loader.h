// The proxy's "PPB_URLLoader;0.1". Loaders live in the browser; the module
// holds only their untracked resource numbers. Uploads, progress,
// redirects and closing are not served and end the module.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_LOADER_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_LOADER_H_

#include "ppapi/c/ppb_url_loader.h"

namespace ppapi_proxy {

class PluginURLLoader {
 public:
  static const PPB_URLLoader* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_URL_LOADER_H_

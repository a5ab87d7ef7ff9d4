// The proxy's "PPB_Instance;0.4": binding a device context and fetching the
// page's window object are served; the other operations end the module.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_INSTANCE_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_INSTANCE_H_

#include "ppapi/c/ppb_instance.h"

namespace ppapi_proxy {

class PluginInstance {
 public:
  static const PPB_Instance* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_PPB_INSTANCE_H_

// The proxy's "PPB_Core;0.3": reference counting settled through the
// ResourceRegistry, memory from the C library, the browser's clock, and the
// main-thread query. Posting work to the main thread is not served.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_CORE_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_CORE_H_

#include "ppapi/c/ppb_core.h"

namespace ppapi_proxy {

class PluginCore {
 public:
  static const PPB_Core* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_CORE_H_

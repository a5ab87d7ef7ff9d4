// The proxy's "PPB_Buffer(Dev);0.4": fixed answers that never reach the
// browser; no buffer can be made.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_BUFFER_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_BUFFER_H_

#include "ppapi/c/ppb_buffer_dev.h"

namespace ppapi_proxy {

class PluginBuffer {
 public:
  static const PPB_Buffer_Dev* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_BUFFER_H_

// The proxy's "PPB_Graphics2D;0.3". A 2D context lives entirely in the
// browser; every operation is one browser call, and Flush completes later
// through the CallbackRegistry.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_2D_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_2D_H_

#include "ppapi/c/ppb_graphics_2d.h"

namespace ppapi_proxy {

class PluginGraphics2D {
 public:
  static const PPB_Graphics2D* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_2D_H_

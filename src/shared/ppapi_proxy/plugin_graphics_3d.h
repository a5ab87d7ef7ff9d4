// The proxy's "PPB_Graphics3D(Dev);0.3": fixed failure answers that never
// reach the browser.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_3D_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_3D_H_

#include "ppapi/c/ppb_graphics_3d_dev.h"

namespace ppapi_proxy {

class PluginGraphics3D {
 public:
  static const PPB_Graphics3D_Dev* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_GRAPHICS_3D_H_

// "PPB_Graphics3D(Dev);0.3" as fixed answers: -2, -2 and the undefined var.
#include "src/shared/ppapi_proxy/plugin_graphics_3d.h"

#include "ppapi/c/pp_errors.h"

namespace ppapi_proxy {
namespace {

int32_t GetConfigs(PP_Config3D_Dev* /*configs*/, int32_t /*config_size*/,
                   int32_t* /*num_config*/) {
  return PP_ERROR_FAILED;
}

int32_t GetConfigAttribs(PP_Config3D_Dev /*config*/, int32_t* /*attrib_list*/) {
  return PP_ERROR_FAILED;
}

PP_Var GetString(int32_t /*name*/) { return PP_MakeUndefined(); }

const PPB_Graphics3D_Dev kGraphics3DInterface = {GetConfigs, GetConfigAttribs,
                                                 GetString};

}  // namespace

const PPB_Graphics3D_Dev* PluginGraphics3D::GetInterface() {
  return &kGraphics3DInterface;
}

}  // namespace ppapi_proxy

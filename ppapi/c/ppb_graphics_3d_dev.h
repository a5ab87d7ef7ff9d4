/* "PPB_Graphics3D(Dev);0.3": configuration queries of 3D contexts. */
#ifndef PPAPI_C_PPB_GRAPHICS_3D_DEV_H_
#define PPAPI_C_PPB_GRAPHICS_3D_DEV_H_

#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_var.h"

#define PPB_GRAPHICS_3D_DEV_INTERFACE "PPB_Graphics3D(Dev);0.3"

typedef int32_t PP_Config3D_Dev;

struct PPB_Graphics3D_Dev {
  /* Fills up to |config_size| configurations; an error code or PP_OK. */
  int32_t (*GetConfigs)(PP_Config3D_Dev* configs, int32_t config_size,
                        int32_t* num_config);
  /* Reads the attributes named in |attrib_list|; an error code or PP_OK. */
  int32_t (*GetConfigAttribs)(PP_Config3D_Dev config, int32_t* attrib_list);
  /* A descriptive string var for |name|. */
  struct PP_Var (*GetString)(int32_t name);
};

#endif /* PPAPI_C_PPB_GRAPHICS_3D_DEV_H_ */

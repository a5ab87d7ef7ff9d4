/* The module's three entry points, which the proxy calls, and the type of
 * the browser-interface getter handed to the module at initialisation. */
#ifndef PPAPI_C_PPP_H_
#define PPAPI_C_PPP_H_

#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_stdint.h"

/* Returns the browser's table for |interface_name|, or null. */
typedef const void* (*PPB_GetInterface)(const char* interface_name);

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the module; 0 on success, a negative error (-2) otherwise. */
int32_t PPP_InitializeModule(PP_Module module,
                             PPB_GetInterface get_browser_interface);

/* Destroys the module. */
void PPP_ShutdownModule(void);

/* The module's own table for |interface_name|, or null. */
const void* PPP_GetInterface(const char* interface_name);

#ifdef __cplusplus
}
#endif

#endif /* PPAPI_C_PPP_H_ */

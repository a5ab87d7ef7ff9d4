/* "PPP_Instance;0.4": the module's instance entry points, which the browser
 * drives through the proxy. */
#ifndef PPAPI_C_PPP_INSTANCE_H_
#define PPAPI_C_PPP_INSTANCE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_var.h"

#define PPP_INSTANCE_INTERFACE "PPP_Instance;0.4"

struct PPP_Instance {
  /* |argn| and |argv| hold |argc| NUL-terminated names and values. */
  PP_Bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[],
                       const char* argv[]);
  void (*DidDestroy)(PP_Instance instance);
  void (*DidChangeView)(PP_Instance instance, const struct PP_Rect* position,
                        const struct PP_Rect* clip);
  void (*DidChangeFocus)(PP_Instance instance, PP_Bool has_focus);
  PP_Bool (*HandleInputEvent)(PP_Instance instance,
                              const struct PP_InputEvent* event);
  PP_Bool (*HandleDocumentLoad)(PP_Instance instance, PP_Resource url_loader);
  /* The instance's script object; the reference passes to the caller. */
  struct PP_Var (*GetInstanceObject)(PP_Instance instance);
};

#endif /* PPAPI_C_PPP_INSTANCE_H_ */

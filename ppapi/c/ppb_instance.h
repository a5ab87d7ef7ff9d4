/* "PPB_Instance;0.4": what an instance asks of the page that embeds it. */
#ifndef PPAPI_C_PPB_INSTANCE_H_
#define PPAPI_C_PPB_INSTANCE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_var.h"

#define PPB_INSTANCE_INTERFACE "PPB_Instance;0.4"

struct PPB_Instance {
  /* The page's window object; the caller owns the result. */
  struct PP_Var (*GetWindowObject)(PP_Instance instance);
  /* The element that embeds the instance; the caller owns the result. */
  struct PP_Var (*GetOwnerElementObject)(PP_Instance instance);
  /* Makes |device| the instance's visible device context. */
  PP_Bool (*BindGraphics)(PP_Instance instance, PP_Resource device);
  PP_Bool (*IsFullFrame)(PP_Instance instance);
  struct PP_Var (*ExecuteScript)(PP_Instance instance, struct PP_Var script,
                                 struct PP_Var* exception);
};

#endif /* PPAPI_C_PPB_INSTANCE_H_ */

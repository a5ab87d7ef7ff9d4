/* "PPB_Core;0.3": resource reference counting, memory, time and main-thread
 * queries. */
#ifndef PPAPI_C_PPB_CORE_H_
#define PPAPI_C_PPB_CORE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_time.h"

#define PPB_CORE_INTERFACE "PPB_Core;0.3"

struct PPB_Core {
  /* Adds one module reference to |resource|. */
  void (*AddRefResource)(PP_Resource resource);
  /* Drops one module reference to |resource|. */
  void (*ReleaseResource)(PP_Resource resource);
  /* Allocates |num_bytes|; null on failure. Free with MemFree only. */
  void* (*MemAlloc)(uint32_t num_bytes);
  void (*MemFree)(void* ptr);
  /* Wall-clock time in seconds. */
  PP_Time (*GetTime)(void);
  /* Monotonic time in seconds. */
  PP_TimeTicks (*GetTimeTicks)(void);
  /* Runs |callback| with |result| on the main thread after the delay. */
  void (*CallOnMainThread)(int32_t delay_in_milliseconds,
                           struct PP_CompletionCallback callback,
                           int32_t result);
  /* PP_TRUE on the module's main thread. */
  PP_Bool (*IsMainThread)(void);
};

#endif /* PPAPI_C_PPB_CORE_H_ */

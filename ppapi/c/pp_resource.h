/* A browser resource handle: a 32-bit number that the browser assigns. The
 * value 0 never names a resource. */
#ifndef PPAPI_C_PP_RESOURCE_H_
#define PPAPI_C_PP_RESOURCE_H_

#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

typedef int32_t PP_Resource;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Resource, 4);

#endif /* PPAPI_C_PP_RESOURCE_H_ */

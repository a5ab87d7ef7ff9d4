/* Wall-clock time and monotonic ticks, both in seconds as doubles. */
#ifndef PPAPI_C_PP_TIME_H_
#define PPAPI_C_PP_TIME_H_

#include "ppapi/c/pp_macros.h"

typedef double PP_Time;
typedef double PP_TimeTicks;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_Time, 8);
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_TimeTicks, 8);

#endif /* PPAPI_C_PP_TIME_H_ */

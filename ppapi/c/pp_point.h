/* A position, two 32-bit values (8 bytes). */
#ifndef PPAPI_C_PP_POINT_H_
#define PPAPI_C_PP_POINT_H_

#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

/* A plain C record with its size fixed at compile time; C++ callers also get an inline builder
   that sets both fields. */
struct PP_Point {
  int32_t x;
  int32_t y;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Point, 8);

#ifdef __cplusplus
inline PP_Point PP_MakePoint(int32_t x, int32_t y) {
  PP_Point point;
  point.x = x;
  point.y = y;
  return point;
}
#endif

#endif /* PPAPI_C_PP_POINT_H_ */

/* A width and height, two 32-bit values (8 bytes). */
#ifndef PPAPI_C_PP_SIZE_H_
#define PPAPI_C_PP_SIZE_H_

#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

struct PP_Size {
  int32_t width;
  int32_t height;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Size, 8);

#ifdef __cplusplus
inline PP_Size PP_MakeSize(int32_t w, int32_t h) {
  PP_Size size;
  size.width = w;
  size.height = h;
  return size;
}
#endif

#endif /* PPAPI_C_PP_SIZE_H_ */

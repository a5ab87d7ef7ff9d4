/* A rectangle: its top-left point, then its size (16 bytes). */
#ifndef PPAPI_C_PP_RECT_H_
#define PPAPI_C_PP_RECT_H_

#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

/* Nests a point and a size so that x, y, width and height lie at byte offsets 0, 4, 8 and 12. */
struct PP_Rect {
  struct PP_Point point;
  struct PP_Size size;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Rect, 16);

#ifdef __cplusplus
/* Takes extents, not a far corner: (10, 20, 30, 40) runs from x 10 up to 40 and y 20 up to 60. */
inline PP_Rect PP_MakeRectFromXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  PP_Rect rect;
  rect.point.x = x;
  rect.point.y = y;
  rect.size.width = w;
  rect.size.height = h;
  return rect;
}
#endif

#endif /* PPAPI_C_PP_RECT_H_ */

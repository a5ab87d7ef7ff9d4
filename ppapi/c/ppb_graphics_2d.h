/* "PPB_Graphics2D;0.3": 2D device contexts that the browser composites. */
#ifndef PPAPI_C_PPB_GRAPHICS_2D_H_
#define PPAPI_C_PPB_GRAPHICS_2D_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_GRAPHICS_2D_INTERFACE "PPB_Graphics2D;0.3"

struct PPB_Graphics2D {
  /* A new context, or 0. The caller owns one reference. */
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size,
                        PP_Bool is_always_opaque);
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource graphics_2d, struct PP_Size* size,
                      PP_Bool* is_always_opaque);
  /* Queues a paint of |image_data| (or of |src_rect| of it, when given) at
   * |top_left|; applied at the next Flush. */
  void (*PaintImageData)(PP_Resource graphics_2d, PP_Resource image_data,
                         const struct PP_Point* top_left,
                         const struct PP_Rect* src_rect);
  /* Queues a scroll of |clip_rect| (the whole context when null). */
  void (*Scroll)(PP_Resource graphics_2d, const struct PP_Rect* clip_rect,
                 const struct PP_Point* amount);
  void (*ReplaceContents)(PP_Resource graphics_2d, PP_Resource image_data);
  /* Applies the queued operations; |callback| runs when the frame is on
   * screen. Returns PP_OK_COMPLETIONPENDING or an error. */
  int32_t (*Flush)(PP_Resource graphics_2d,
                   struct PP_CompletionCallback callback);
};

#endif /* PPAPI_C_PPB_GRAPHICS_2D_H_ */

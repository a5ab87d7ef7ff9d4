/* "PPB_ImageData;0.3": 32-bit pixel buffers in memory shared with the
 * browser. */
#ifndef PPAPI_C_PPB_IMAGE_DATA_H_
#define PPAPI_C_PPB_IMAGE_DATA_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_IMAGEDATA_INTERFACE "PPB_ImageData;0.3"

typedef enum {
  PP_IMAGEDATAFORMAT_BGRA_PREMUL = 0,
  PP_IMAGEDATAFORMAT_RGBA_PREMUL = 1
} PP_ImageDataFormat;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_ImageDataFormat, 4);

/* An image's format, size and row stride in bytes (16 bytes). */
struct PP_ImageDataDesc {
  PP_ImageDataFormat format;
  struct PP_Size size;
  int32_t stride;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_ImageDataDesc, 16);

struct PPB_ImageData {
  /* The browser's preferred format; 0 when it cannot be asked. */
  PP_ImageDataFormat (*GetNativeImageDataFormat)(void);
  PP_Bool (*IsImageDataFormatSupported)(PP_ImageDataFormat format);
  /* A new image, or 0. The caller owns one reference. */
  PP_Resource (*Create)(PP_Instance instance, PP_ImageDataFormat format,
                        const struct PP_Size* size, PP_Bool init_to_zero);
  PP_Bool (*IsImageData)(PP_Resource image_data);
  /* Fills |desc| and returns PP_TRUE; PP_FALSE leaves |desc| untouched. */
  PP_Bool (*Describe)(PP_Resource image_data, struct PP_ImageDataDesc* desc);
  /* The pixels' address, or null. Repeated calls share one mapping. */
  void* (*Map)(PP_Resource image_data);
  void (*Unmap)(PP_Resource image_data);
};

#endif /* PPAPI_C_PPB_IMAGE_DATA_H_ */

// pp::ImageData: a browser image buffer whose pixels are mapped into the
// module. An image data either has a resource, a description and pixel
// memory, or none of them (a null image data).
#ifndef PPAPI_CPP_IMAGE_DATA_H_
#define PPAPI_CPP_IMAGE_DATA_H_

#include <cstdint>

#include "ppapi/c/pp_resource.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Instance;

class ImageData : public Resource {
 public:
  // A null image data.
  ImageData();
  // Asks the browser for an image of |size|; null when it refuses, when the
  // image cannot be described or mapped, or when the interface is missing.
  ImageData(Instance* instance, PP_ImageDataFormat format, const Size& size,
            bool init_to_zero);
  // Takes over the reference to |resource| that the caller holds.
  ImageData(PassRef, PP_Resource resource);
  // Copies share the same pixels; each holds its own reference.
  ImageData(const ImageData& other) = default;
  ImageData& operator=(const ImageData& other) = default;
  ~ImageData() override = default;

  // The browser's native format; 0 when the interface is missing.
  static PP_ImageDataFormat GetNativeImageDataFormat();

  PP_ImageDataFormat format() const { return desc_.format; }
  Size size() const { return Size(desc_.size); }
  int32_t stride() const { return desc_.stride; }
  void* data() const { return data_; }

  // The word of pixel |coord|; no bounds check.
  uint32_t* GetAddr32(const Point& coord);

 private:
  // Takes over |resource|'s reference, describes and maps it; on any failure
  // the object is reset to null, which gives the reference back.
  void InitFromResource(PP_Resource resource);

  PP_ImageDataDesc desc_;
  void* data_ = nullptr;
};

}  // namespace pp

#endif  // PPAPI_CPP_IMAGE_DATA_H_

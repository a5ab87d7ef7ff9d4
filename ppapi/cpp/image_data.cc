// pp::ImageData: forwards to the browser's "PPB_ImageData;0.3".
#include "ppapi/cpp/image_data.h"

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

internal::InterfaceCache g_image_data_interface(PPB_IMAGEDATA_INTERFACE);

const PPB_ImageData* ImageDataInterface() {
  return g_image_data_interface.GetAs<PPB_ImageData>();
}

const PP_ImageDataDesc kNullDesc = {PP_IMAGEDATAFORMAT_BGRA_PREMUL, {0, 0}, 0};

// The description comes from the browser. A negative size would break
// pp::Size's invariant, and rows shorter than the width would make pixel
// addresses overlap the next row; such an image is not used.
bool IsUsableDesc(const PP_ImageDataDesc& desc) {
  return desc.size.width >= 0 && desc.size.height >= 0 &&
         static_cast<int64_t>(desc.stride) >=
             static_cast<int64_t>(desc.size.width) * 4;
}

}  // namespace

ImageData::ImageData() : desc_(kNullDesc) {}

ImageData::ImageData(Instance* instance, PP_ImageDataFormat format,
                     const Size& size, bool init_to_zero)
    : desc_(kNullDesc) {
  const PPB_ImageData* browser = ImageDataInterface();
  if (browser == nullptr) return;
  InitFromResource(browser->Create(instance->pp_instance(), format,
                                   &size.pp_size(), PP_FromBool(init_to_zero)));
}

ImageData::ImageData(PassRef, PP_Resource resource) : desc_(kNullDesc) {
  const PPB_ImageData* browser = ImageDataInterface();
  if (browser == nullptr) {
    // Nobody else will give this reference back; without the interface we
    // still own it, so the base class releases it with the wrapper.
    PassRefFromConstructor(resource);
    *this = ImageData();
    return;
  }
  InitFromResource(resource);
}

void ImageData::InitFromResource(PP_Resource resource) {
  PassRefFromConstructor(resource);
  if (is_null()) return;
  const PPB_ImageData* browser = ImageDataInterface();
  PP_ImageDataDesc desc = kNullDesc;
  void* data = nullptr;
  if (PP_ToBool(browser->Describe(resource, &desc)) && IsUsableDesc(desc)) {
    data = browser->Map(resource);
  }
  if (data == nullptr) {
    *this = ImageData();
    return;
  }
  desc_ = desc;
  data_ = data;
}

// static
PP_ImageDataFormat ImageData::GetNativeImageDataFormat() {
  const PPB_ImageData* browser = ImageDataInterface();
  if (browser == nullptr) return PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  return browser->GetNativeImageDataFormat();
}

uint32_t* ImageData::GetAddr32(const Point& coord) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(data_) +
                                     coord.y() * desc_.stride + coord.x() * 4);
}

}  // namespace pp

// An image's pixel memory: a sealed memfd shared with the module, mapped
// once in the host. The host reads it when a flush composites the image.
#ifndef HOST_GRAPHICS_IMAGE_BUFFER_H_
#define HOST_GRAPHICS_IMAGE_BUFFER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/base/geometry.h"
#include "host/base/memory_budget.h"
#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"

namespace vesk_host {

// Image formats: 32-bit premultiplied pixels, bytes in memory blue, green,
// red, alpha (0, the native one) or red, green, blue, alpha (1).
constexpr int32_t kImageFormatBgraPremul = 0;
constexpr int32_t kImageFormatRgbaPremul = 1;

bool IsSupportedImageFormat(int32_t format);

class ImageBuffer {
 public:
  // Makes an image of |size| (both sides 1..kMaxImageDimension) in
  // |format|, its memory zero-filled and counted against |budget|, which
  // must outlive the image, as are its bytes and its descriptor (one of the
  // module's kMaxModuleDescriptors; all modules together leave the host
  // kHostDescriptorReserve of the process's limit). Returns nullptr and
  // sets |error| on failure.
  static std::shared_ptr<ImageBuffer> Create(int32_t format, Size size,
                                             MemoryBudget* budget,
                                             std::string* error);
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  int32_t format() const { return format_; }
  Size size() const { return size_; }
  int32_t stride() const { return size_.width * 4; }
  // The shared-memory size handed to the module: the pixel bytes rounded up
  // to kAllocationGranularity (the memfd is exactly that long).
  uint32_t shm_size() const { return shm_size_; }
  // The memfd; owned by the image. Sending it to the module gives the
  // module its own copy.
  int desc() const { return desc_.desc(); }

  // Pixels of row |y| as the host's mapping sees them. The module may write
  // them at any time; readers copy what they need.
  const uint32_t* row(int32_t y) const;
  uint32_t* mutable_row(int32_t y);

 private:
  ImageBuffer() = default;

  int32_t format_ = kImageFormatBgraPremul;
  Size size_;
  uint32_t shm_size_ = 0;
  vesk::ScopedDescriptor desc_;
  vesk::SharedMapping mapping_;
  MemoryBudget* budget_ = nullptr;
  bool holds_module_descriptor_ = false;
  bool holds_process_descriptor_ = false;
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_IMAGE_BUFFER_H_

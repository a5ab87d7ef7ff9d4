// Sealed memfd image memory.
#include "host/image_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "host/limits.h"

namespace vesk_host {

// Makes image memory from a memfd that is charged to a budget, sealed at a fixed size and mapped
// into the host. Create checks its arguments and takes the budget before it builds the object;
// from then on a failure simply returns, and the destructor undoes whatever was done so far. The
// row methods then address the mapping as 32-bit pixels.
bool IsSupportedImageFormat(int32_t format) {
  return format == kImageFormatBgraPremul || format == kImageFormatRgbaPremul;
}

std::shared_ptr<ImageBuffer> ImageBuffer::Create(int32_t format, Size size,
                                                 MemoryBudget* budget,
                                                 std::string* error) {
  if (!IsSupportedImageFormat(format)) {
    *error = "unsupported image format " + std::to_string(format);
    return nullptr;
  }
  // Done before the size arithmetic, which casts to unsigned and would turn a negative width into
  // a huge number.
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxImageDimension ||
      size.height > kMaxImageDimension) {
    *error = "image size " + std::to_string(size.width) + "x" +
             std::to_string(size.height) + " outside 1.." +
             std::to_string(kMaxImageDimension);
    return nullptr;
  }
  // The width is widened first so that the whole product is computed in 64 bits.
  uint64_t pixel_bytes = static_cast<uint64_t>(size.width) * 4 * size.height;
  // Rounds up to a whole multiple of kAllocationGranularity; one byte over a multiple costs
  // another full unit.
  uint64_t shm_size = (pixel_bytes + kAllocationGranularity - 1) /
                      kAllocationGranularity * kAllocationGranularity;
  // The range test comes first, so a size that does not fit the 32-bit shm_size_ is refused
  // without charging the budget.
  if (shm_size > UINT32_MAX || !budget->Take(shm_size)) {
    *error = "image of " + std::to_string(shm_size) +
             " bytes passes the module's memory limit";
    return nullptr;
  }
  std::shared_ptr<ImageBuffer> image(new ImageBuffer());
  // budget_ and shm_size_ are set before any step that can fail, so the destructor gives back
  // exactly what was taken.
  image->budget_ = budget;
  image->shm_size_ = static_cast<uint32_t>(shm_size);
  image->format_ = format;
  image->size_ = size;
  // Without MFD_ALLOW_SEALING the seals below would be refused. The size has to be set before
  // them, since F_SEAL_GROW forbids growing from the initial zero bytes.
  image->desc_ = memfd_create("vesk-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (image->desc_ < 0) {
    *error = std::string("memfd_create: ") + strerror(errno);
    return nullptr;
  }
  // Sealed against resizing: a module that could shrink the memory would
  // make the host's reads of it fault.
  if (ftruncate(image->desc_, static_cast<off_t>(shm_size)) != 0 ||
      fcntl(image->desc_, F_ADD_SEALS,
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *error = std::string("sizing image memory: ") + strerror(errno);
    return nullptr;
  }
  void* address = mmap(nullptr, shm_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                       image->desc_, 0);
  if (address == MAP_FAILED) {
    *error = std::string("mapping image memory: ") + strerror(errno);
    return nullptr;
  }
  // Stored only after the check, because MAP_FAILED is not null and the destructor would try to
  // unmap it.
  image->address_ = address;
  return image;
}

// Each test skips a step that Create never reached. The budget is used here, so it must outlive
// every image charged to it.
ImageBuffer::~ImageBuffer() {
  if (address_ != nullptr) munmap(address_, shm_size_);
  if (desc_ >= 0) close(desc_);
  if (budget_ != nullptr) budget_->Return(shm_size_);
}

// Rows are packed without padding: in an image 3 pixels wide, row 2 starts at pixel 6. y is not
// checked and must lie in 0..height-1.
const uint32_t* ImageBuffer::row(int32_t y) const {
  return static_cast<const uint32_t*>(address_) +
         static_cast<size_t>(y) * size_.width;
}

uint32_t* ImageBuffer::mutable_row(int32_t y) {
  return static_cast<uint32_t*>(address_) +
         static_cast<size_t>(y) * size_.width;
}

}  // namespace vesk_host

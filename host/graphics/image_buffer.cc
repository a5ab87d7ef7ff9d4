// Sealed memfd image memory.
#include "host/graphics/image_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/base/limits.h"

namespace vesk_host {

namespace {

// Image descriptors of all modules in this process.
std::atomic<uint64_t> live_image_descriptors{0};

// How many image descriptors all modules together may hold: the process's
// descriptor limit less the host's own reserve.
uint64_t ProcessImageDescriptorLimit() {
  struct rlimit limit;
  // A failed query yields 0, which refuses every image instead of guessing a limit.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? UINT32_MAX : limit.rlim_cur;
  // Compared before subtracting, because the unsigned difference would wrap to a huge limit when
  // the reserve is the larger.
  return soft > kHostDescriptorReserve ? soft - kHostDescriptorReserve : 0;
}

// Counts one image descriptor against the process-wide limit; false (and
// nothing counted) when the host's reserve would be touched.
bool TakeProcessDescriptor() {
  uint64_t limit = ProcessImageDescriptorLimit();
  uint64_t live = live_image_descriptors.load();
  // Test and increment must be one atomic step, or two threads that both saw limit - 1 could both
  // pass. A failed exchange reloads live, so the limit is tested again with the current count.
  do {
    if (live >= limit) return false;
  } while (!live_image_descriptors.compare_exchange_weak(live, live + 1));
  return true;
}

}  // namespace

bool IsSupportedImageFormat(int32_t format) {
  return format == kImageFormatBgraPremul || format == kImageFormatRgbaPremul;
}

// Takes budget bytes, module descriptor, process descriptor, memfd and mapping in that order. Each
// is recorded in the image once obtained, so after an early return the destructor gives back
// exactly what was taken.
std::shared_ptr<ImageBuffer> ImageBuffer::Create(int32_t format, Size size,
                                                 MemoryBudget* budget,
                                                 std::string* error) {
  if (!IsSupportedImageFormat(format)) {
    *error = "unsupported image format " + std::to_string(format);
    return nullptr;
  }
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxImageDimension ||
      size.height > kMaxImageDimension) {
    *error = "image size " + std::to_string(size.width) + "x" +
             std::to_string(size.height) + " outside 1.." +
             std::to_string(kMaxImageDimension);
    return nullptr;
  }
  // Widened to 64 bits before multiplying, so large sides cannot overflow.
  uint64_t pixel_bytes = static_cast<uint64_t>(size.width) * 4 * size.height;
  // Adding one less than the unit rounds up; an exact multiple stays as it is.
  uint64_t shm_size = (pixel_bytes + kAllocationGranularity - 1) /
                      kAllocationGranularity * kAllocationGranularity;
  // The range test runs first, so a size that does not fit shm_size_ is never charged.
  if (shm_size > UINT32_MAX || !budget->Take(shm_size)) {
    *error = "image of " + std::to_string(shm_size) +
             " bytes passes the module's memory limit";
    return nullptr;
  }
  // The constructor is private, which rules out make_shared. Budget and size are stored before the
  // next step that can fail, so the destructor can return the bytes.
  std::shared_ptr<ImageBuffer> image(new ImageBuffer());
  image->budget_ = budget;
  image->shm_size_ = static_cast<uint32_t>(shm_size);
  image->format_ = format;
  image->size_ = size;
  if (!budget->TakeDescriptor()) {
    *error = "too many images: a module may hold " +
             std::to_string(budget->descriptor_limit()) + " at once";
    return nullptr;
  }
  image->holds_module_descriptor_ = true;
  if (!TakeProcessDescriptor()) {
    *error = "too many images in the host: its descriptors are used up";
    return nullptr;
  }
  image->holds_process_descriptor_ = true;
  image->desc_.Reset(
      memfd_create("vesk-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!image->desc_.valid()) {
    *error = std::string("memfd_create: ") + strerror(errno);
    return nullptr;
  }
  // Sealed against resizing: a module that could shrink the memory would
  // make the host's reads of it fault.
  if (ftruncate(image->desc_.desc(), static_cast<off_t>(shm_size)) != 0 ||
      fcntl(image->desc_.desc(), F_ADD_SEALS,
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *error = std::string("sizing image memory: ") + strerror(errno);
    return nullptr;
  }
  // The length is final here. ftruncate had to precede the seals, since F_SEAL_GROW would refuse
  // it, and F_SEAL_SEAL bars adding more.
  image->mapping_ =
      vesk::SharedMapping::Map(image->desc_.desc(), image->shm_size_);
  if (!image->mapping_.valid()) {
    *error = std::string("mapping image memory: ") + strerror(errno);
    return nullptr;
  }
  return image;
}

ImageBuffer::~ImageBuffer() {
  // Mapping and descriptor go before the counts drop, so a thread that takes the freed slot does
  // not find the old descriptor still open.
  mapping_.Reset();
  desc_.Reset();
  if (holds_process_descriptor_) --live_image_descriptors;
  if (budget_ == nullptr) return;
  if (holds_module_descriptor_) budget_->ReturnDescriptor();
  // Returns the rounded size, the same amount Create took.
  budget_->Return(shm_size_);
}

// Rows are packed without padding, so row y starts y * width words in. y is not checked.
const uint32_t* ImageBuffer::row(int32_t y) const {
  return static_cast<const uint32_t*>(mapping_.address()) +
         static_cast<size_t>(y) * size_.width;
}

uint32_t* ImageBuffer::mutable_row(int32_t y) {
  return static_cast<uint32_t*>(mapping_.address()) +
         static_cast<size_t>(y) * size_.width;
}

}  // namespace vesk_host

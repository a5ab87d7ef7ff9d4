// Owns one descriptor and closes it, once, through the runtime table.
#ifndef PLATFORM_SCOPED_DESCRIPTOR_H_
#define PLATFORM_SCOPED_DESCRIPTOR_H_

#include <cstdint>

#include "platform/runtime.h"

namespace vesk {

// Move-only owner of one descriptor; -1 means none. The close result is
// ignored: there is nothing the owner could do about a failed close.
class ScopedDescriptor {
 public:
  ScopedDescriptor() = default;
  explicit ScopedDescriptor(int32_t desc) : desc_(desc) {}
  ScopedDescriptor(ScopedDescriptor&& other) : desc_(other.Release()) {}
  ScopedDescriptor& operator=(ScopedDescriptor&& other) {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() { Reset(); }

  int32_t desc() const { return desc_; }
  bool valid() const { return desc_ >= 0; }

  // Gives up ownership without closing; returns the descriptor.
  int32_t Release() {
    int32_t desc = desc_;
    desc_ = -1;
    return desc;
  }

  // Closes the descriptor held (if any) and takes |desc|.
  void Reset(int32_t desc = -1) {
    int32_t old = desc_;
    desc_ = desc;
    if (old >= 0 && old != desc) Runtime().close(old);
  }

 private:
  int32_t desc_ = -1;
};

}  // namespace vesk

#endif  // PLATFORM_SCOPED_DESCRIPTOR_H_

// Owns one shared-memory mapping (address and length) and unmaps it, once,
// through the runtime table.
#ifndef PLATFORM_SHARED_MAPPING_H_
#define PLATFORM_SHARED_MAPPING_H_

#include <cstdint>

#include "platform/runtime.h"

namespace vesk {

// Move-only owner of one mapping; an empty mapping has a null address.
// Pointers into the mapping must not outlive the owner.
class SharedMapping {
 public:
  SharedMapping() = default;
  // Takes over a mapping made by the runtime's map_shared.
  SharedMapping(void* address, uint32_t byte_count)
      : address_(address), byte_count_(address ? byte_count : 0) {}
  SharedMapping(SharedMapping&& other)
      : address_(other.address_), byte_count_(other.byte_count_) {
    other.address_ = nullptr;
    other.byte_count_ = 0;
  }
  SharedMapping& operator=(SharedMapping&& other) {
    if (this != &other) {
      Reset();
      address_ = other.address_;
      byte_count_ = other.byte_count_;
      other.address_ = nullptr;
      other.byte_count_ = 0;
    }
    return *this;
  }
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  ~SharedMapping() { Reset(); }

  // Maps |byte_count| bytes of |desc| from offset 0, readable, writable and
  // shared. An empty result (valid() false) means the mapping failed; errno
  // holds the reason. The descriptor stays with the caller.
  static SharedMapping Map(int32_t desc, uint32_t byte_count) {
    return SharedMapping(Runtime().map_shared(desc, byte_count), byte_count);
  }

  void* address() const { return address_; }
  uint32_t byte_count() const { return byte_count_; }
  bool valid() const { return address_ != nullptr; }

  // Unmaps the pages (if any); the owner is empty afterwards.
  void Reset() {
    if (address_ != nullptr) Runtime().unmap(address_, byte_count_);
    address_ = nullptr;
    byte_count_ = 0;
  }

 private:
  void* address_ = nullptr;
  uint32_t byte_count_ = 0;
};

}  // namespace vesk

#endif  // PLATFORM_SHARED_MAPPING_H_

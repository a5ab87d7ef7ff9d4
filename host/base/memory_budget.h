// Counts the pixel memory and the descriptors one module holds and refuses
// what would pass the module's limits. Used on the host's main thread only.
#ifndef HOST_BASE_MEMORY_BUDGET_H_
#define HOST_BASE_MEMORY_BUDGET_H_

#include <cstdint>

#include "host/base/limits.h"

namespace vesk_host {

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit_bytes = kMaxModuleMemoryBytes,
                        uint32_t descriptor_limit = kMaxModuleDescriptors)
      : limit_bytes_(limit_bytes), descriptor_limit_(descriptor_limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Reserves |byte_count|; false (nothing reserved) when that would pass the
  // limit.
  bool Take(uint64_t byte_count) {
    if (byte_count > limit_bytes_ - used_bytes_) return false;
    used_bytes_ += byte_count;
    return true;
  }
  // Gives back what an earlier Take reserved.
  void Return(uint64_t byte_count) {
    used_bytes_ = byte_count > used_bytes_ ? 0 : used_bytes_ - byte_count;
  }

  // Reserves one descriptor; false when the module holds its limit.
  bool TakeDescriptor() {
    if (used_descriptors_ >= descriptor_limit_) return false;
    ++used_descriptors_;
    return true;
  }
  void ReturnDescriptor() {
    if (used_descriptors_ > 0) --used_descriptors_;
  }

  uint64_t used_bytes() const { return used_bytes_; }
  uint64_t limit_bytes() const { return limit_bytes_; }
  uint32_t used_descriptors() const { return used_descriptors_; }
  uint32_t descriptor_limit() const { return descriptor_limit_; }

 private:
  const uint64_t limit_bytes_;
  const uint32_t descriptor_limit_;
  uint64_t used_bytes_ = 0;
  uint32_t used_descriptors_ = 0;
};

}  // namespace vesk_host

#endif  // HOST_BASE_MEMORY_BUDGET_H_

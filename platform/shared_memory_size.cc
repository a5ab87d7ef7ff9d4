// The real-size check of shared memory handed over by a peer.
#include "platform/shared_memory_size.h"

#include "platform/runtime.h"

namespace vesk {

bool SharedMemoryHolds(int32_t desc, uint64_t byte_count) {
  if (desc < 0) return false;
  const int64_t real_size = Runtime().shared_memory_size(desc);
  if (real_size < 0) return false;
  return static_cast<uint64_t>(real_size) >= byte_count;
}

}  // namespace vesk

// Checks a size that a peer states for shared memory it hands over against
// the real size of the memory behind the descriptor.
//
// A mapping may be longer than the object it maps, but touching a page that
// lies wholly beyond the object's end faults (SIGBUS). So before module code
// is given a mapping to write into, the bytes it will touch must really be
// there. Image buffers and audio buffers both go through this check.
#ifndef PLATFORM_SHARED_MEMORY_SIZE_H_
#define PLATFORM_SHARED_MEMORY_SIZE_H_

#include <cstdint>

namespace vesk {

// True when the shared-memory object behind |desc| holds at least
// |byte_count| bytes. False when it is smaller or its size cannot be told
// (not a descriptor, say).
bool SharedMemoryHolds(int32_t desc, uint64_t byte_count);

}  // namespace vesk

#endif  // PLATFORM_SHARED_MEMORY_SIZE_H_

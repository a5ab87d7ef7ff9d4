// The limits the host places on one module. A module is untrusted: every
// size it asks for is checked against these before memory is committed.
#ifndef HOST_BASE_LIMITS_H_
#define HOST_BASE_LIMITS_H_

#include <cstdint>

namespace vesk_host {

// Largest width or height of an image or 2D context.
constexpr int32_t kMaxImageDimension = 16384;
// Pixel memory one module may hold at once: shared image memory plus the
// compositor's backing stores of its 2D contexts.
constexpr uint64_t kMaxModuleMemoryBytes = 256ull << 20;
// Resources one module may hold at once (ids without memory still cost a
// table entry each).
constexpr uint32_t kMaxModuleResources = 65536;
// Descriptors one module's resources may hold at once. Every image holds
// one (its shared memory), however small, so images are counted as well as
// their bytes: a thousand 1x1 images would otherwise use up the host's
// descriptors.
constexpr uint32_t kMaxModuleDescriptors = 256;
// Descriptors the host keeps for itself (connections, pipes, files): all
// modules together hold at most the process's limit minus this.
constexpr uint32_t kHostDescriptorReserve = 128;
// Shared image memory is handed out in multiples of this, the granularity
// with which the module maps it.
constexpr uint32_t kAllocationGranularity = 65536;
// Paints and scrolls one 2D context may queue between two flushes; each
// queued operation costs host memory until the flush applies it.
constexpr uint32_t kMaxPendingOperations = 4096;
// Audio resources one module may hold at once; each playing one has a
// clock thread in the host.
constexpr uint32_t kMaxModuleAudioStreams = 4;
// Encoded vars the host sends or accepts are at most this long, the
// capacity the module offers for each var output.
constexpr uint32_t kVarBufferSize = 65536;

}  // namespace vesk_host

#endif  // HOST_BASE_LIMITS_H_

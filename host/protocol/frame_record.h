// The frame record of a page's frame stream: a 24-byte little-endian head
// (magic "VKFR", embed, seq, width, height, byte count) followed by the
// pixels as straight-alpha R, G, B, A bytes, rows top to bottom, ready for
// a canvas. Built straight from the compositor's premultiplied frame in one
// pass, into a buffer that is reused from frame to frame.
#ifndef HOST_PROTOCOL_FRAME_RECORD_H_
#define HOST_PROTOCOL_FRAME_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/graphics/frame.h"

namespace vesk_host {

constexpr uint32_t kFrameRecordMagic = 0x52464B56;  // "VKFR" in memory
constexpr size_t kFrameRecordHeadBytes = 24;

// Replaces |*record| with the record of |frame| (its capacity is kept, so a
// buffer of the right size allocates nothing).
void BuildFrameRecord(uint32_t embed, uint32_t seq, const Frame& frame,
                      std::vector<uint8_t>* record);

}  // namespace vesk_host

#endif  // HOST_PROTOCOL_FRAME_RECORD_H_

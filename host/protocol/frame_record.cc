// Frame records: the head, then the pixels converted for a canvas.
#include "host/protocol/frame_record.h"

#include "host/graphics/pixel_format.h"

namespace vesk_host {

namespace {

// Writes the six head fields low byte first, then has the pixels converted straight into the same
// buffer behind them, so no intermediate copy is made.
void PutLE32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

void BuildFrameRecord(uint32_t embed, uint32_t seq, const Frame& frame,
                      std::vector<uint8_t>* record) {
  const uint32_t width = static_cast<uint32_t>(frame.size.width);
  const uint32_t height = static_cast<uint32_t>(frame.size.height);
  // Widened before multiplying so that the pixel count is not computed in 32 bits; a 3x2 frame
  // gives 6 pixels and 24 bytes.
  const size_t count = static_cast<size_t>(width) * height;
  const size_t bytes = count * 4;
  record->resize(kFrameRecordHeadBytes + bytes);
  uint8_t* head = record->data();
  PutLE32(head, kFrameRecordMagic);
  PutLE32(head + 4, embed);
  PutLE32(head + 8, seq);
  PutLE32(head + 12, width);
  PutLE32(head + 16, height);
  PutLE32(head + 20, static_cast<uint32_t>(bytes));
  // An empty frame yields the head alone, and a pixel array shorter than width times height is
  // never read.
  if (count != 0 && frame.pixels.size() >= count) {
    PremultipliedToStraightRgba(frame.pixels.data(), count,
                                head + kFrameRecordHeadBytes);
  }
}

}  // namespace vesk_host

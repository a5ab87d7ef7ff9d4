// Frame records: the head and the pixel conversion.
#include "host/server/frame_record.h"

#include <cstring>

namespace vesk_host {

namespace {

// kUnpremultiply[a][c]: the straight value of colour c premultiplied by
// alpha a (1..254), rounded to nearest and capped at 255 (a module may
// hand over colour above its alpha).
struct UnpremultiplyTable {
  uint8_t value[256][256];
  UnpremultiplyTable() {
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t c = 0; c < 256; ++c) {
        uint32_t straight = a == 0 ? 0 : (c * 255 + a / 2) / a;
        value[a][c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
      }
    }
  }
};

const UnpremultiplyTable& Table() {
  static const UnpremultiplyTable table;
  return table;
}

void PutLE32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

// An opaque pixel needs only red and blue swapped: 0xAARRGGBB becomes the
// little-endian word of the bytes R, G, B, A.
inline uint32_t SwapOpaque(uint32_t p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

}  // namespace

void PremultipliedToStraightRgba(const uint32_t* pixels, size_t count,
                                 uint8_t* out) {
  const UnpremultiplyTable& table = Table();
  size_t i = 0;
  while (i < count) {
    // Four opaque pixels in a row, the common case, need no lookup.
    if (i + 4 <= count && (pixels[i] & pixels[i + 1] & pixels[i + 2] &
                           pixels[i + 3]) >= 0xFF000000u) {
      uint32_t words[4] = {SwapOpaque(pixels[i]), SwapOpaque(pixels[i + 1]),
                           SwapOpaque(pixels[i + 2]),
                           SwapOpaque(pixels[i + 3])};
      std::memcpy(out + i * 4, words, sizeof(words));
      i += 4;
      continue;
    }
    // Otherwise pixel by pixel up to the next group of four.
    size_t end = (i | 3) + 1;
    if (end > count) end = count;
    for (; i < end; ++i) {
      uint32_t p = pixels[i];
      uint32_t a = p >> 24;
      uint8_t* o = out + i * 4;
      if (a == 255) {
        uint32_t word = SwapOpaque(p);
        std::memcpy(o, &word, 4);
      } else {
        const uint8_t* row = table.value[a];
        o[0] = row[(p >> 16) & 0xFF];
        o[1] = row[(p >> 8) & 0xFF];
        o[2] = row[p & 0xFF];
        o[3] = static_cast<uint8_t>(a);
      }
    }
  }
}

void BuildFrameRecord(uint32_t embed, uint32_t seq, const Frame& frame,
                      std::vector<uint8_t>* record) {
  const uint32_t width = static_cast<uint32_t>(frame.size.width);
  const uint32_t height = static_cast<uint32_t>(frame.size.height);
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
  if (count != 0 && frame.pixels.size() >= count) {
    PremultipliedToStraightRgba(frame.pixels.data(), count,
                                head + kFrameRecordHeadBytes);
  }
}

}  // namespace vesk_host

// Whole-row pixel conversions between premultiplied frame words and
// straight-alpha R, G, B, A bytes.
#include "host/graphics/pixel_format.h"

#include <cstring>

namespace vesk_host {

namespace {

// value[a][c] is Unpremultiply(c, a), looked up instead of divided.
struct UnpremultiplyTable {
  uint8_t value[256][256];
  UnpremultiplyTable() {
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t c = 0; c < 256; ++c) value[a][c] = Unpremultiply(c, a);
    }
  }
};

const UnpremultiplyTable& Table() {
  static const UnpremultiplyTable table;
  return table;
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
      uint32_t words[4] = {SwapRedBlue(pixels[i]), SwapRedBlue(pixels[i + 1]),
                           SwapRedBlue(pixels[i + 2]),
                           SwapRedBlue(pixels[i + 3])};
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
        uint32_t word = SwapRedBlue(p);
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

void StraightRgbaToPremultiplied(const uint8_t* rgba, size_t count,
                                 uint32_t* pixels) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = rgba + i * 4;
    uint32_t alpha = p[3];
    pixels[i] = (alpha << 24) | (Premultiply(p[0], alpha) << 16) |
                (Premultiply(p[1], alpha) << 8) | Premultiply(p[2], alpha);
  }
}

}  // namespace vesk_host

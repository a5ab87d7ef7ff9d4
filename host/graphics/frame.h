// One composited frame: 32-bit pixels 0xAARRGGBB (premultiplied alpha; in
// memory blue, green, red, alpha), rows exactly |size.width| words apart.
#ifndef HOST_GRAPHICS_FRAME_H_
#define HOST_GRAPHICS_FRAME_H_

#include <cstdint>
#include <vector>

#include "host/base/geometry.h"

namespace vesk_host {

struct Frame {
  Size size;
  std::vector<uint32_t> pixels;  // size.width * size.height words

  uint32_t* row(int32_t y) {
    return pixels.data() + static_cast<size_t>(y) * size.width;
  }
  const uint32_t* row(int32_t y) const {
    return pixels.data() + static_cast<size_t>(y) * size.width;
  }
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_FRAME_H_

// Plain 2D geometry of the host's compositor: sizes, points and rectangles
// as the module sends them (little-endian 32-bit fields), and the clipping
// that keeps every pixel operation inside its buffers.
#ifndef HOST_BASE_GEOMETRY_H_
#define HOST_BASE_GEOMETRY_H_

#include <cstdint>

namespace vesk_host {

struct Size {
  int32_t width = 0;
  int32_t height = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// A rectangle with 64-bit corners internally so that adding an offset the
// module chose can never overflow.
struct Rect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  bool IsEmpty() const { return width <= 0 || height <= 0; }
  int64_t right() const { return x + width; }
  int64_t bottom() const { return y + height; }
};

inline Rect RectOfSize(Size size) {
  return Rect{0, 0, size.width, size.height};
}

// The part of |a| that lies inside |b|; empty (all zero) when they do not
// overlap.
Rect Intersect(const Rect& a, const Rect& b);

// |rect| moved by (dx, dy).
Rect Offset(const Rect& rect, int64_t dx, int64_t dy);

// Decoders of the byte forms the module sends. Each returns false, leaving
// the output untouched, unless exactly the expected number of bytes is given.
bool DecodeSize(const char* bytes, uint32_t byte_count, Size* size);
bool DecodePoint(const char* bytes, uint32_t byte_count, Point* point);
// A PP_Rect: x, y, width, height. Negative width or height is refused.
bool DecodeRect(const char* bytes, uint32_t byte_count, Rect* rect);

}  // namespace vesk_host

#endif  // HOST_BASE_GEOMETRY_H_

// Clipping and the byte forms of sizes, points and rectangles.
#include "host/base/geometry.h"

#include <algorithm>

#include "ppapi/wire/little_endian.h"

namespace vesk_host {

// Clips and moves rectangles in 64-bit arithmetic and loads the module's 32-bit fields into them.
// Right and bottom edges are exclusive, so rectangles that only touch do not overlap: x from 0 to
// 10 against x from 10 to 15 gives left = right = 10 and the all-zero Rect. The decoders test the
// length before they load a byte.
Rect Intersect(const Rect& a, const Rect& b) {
  int64_t left = std::max(a.x, b.x);
  int64_t top = std::max(a.y, b.y);
  int64_t right = std::min(a.right(), b.right());
  int64_t bottom = std::min(a.bottom(), b.bottom());
  if (a.IsEmpty() || b.IsEmpty() || right <= left || bottom <= top) {
    return Rect{};
  }
  return Rect{left, top, right - left, bottom - top};
}

// The sums are not checked for overflow; coordinates and offsets that come from 32-bit fields stay
// far inside the 64-bit range.
Rect Offset(const Rect& rect, int64_t dx, int64_t dy) {
  return Rect{rect.x + dx, rect.y + dy, rect.width, rect.height};
}

// Negative fields are stored as they are; of the decoders, DecodeRect alone refuses them.
bool DecodeSize(const char* bytes, uint32_t byte_count, Size* size) {
  if (bytes == nullptr || byte_count != 8) return false;
  size->width = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes));
  size->height = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes + 4));
  return true;
}

bool DecodePoint(const char* bytes, uint32_t byte_count, Point* point) {
  if (bytes == nullptr || byte_count != 8) return false;
  point->x = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes));
  point->y = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes + 4));
  return true;
}

bool DecodeRect(const char* bytes, uint32_t byte_count, Rect* rect) {
  if (bytes == nullptr || byte_count != 16) return false;
  int32_t width = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes + 8));
  int32_t height = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes + 12));
  // Tested before the first write to rect, so a refused rectangle leaves all four fields as they
  // were.
  if (width < 0 || height < 0) return false;
  rect->x = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes));
  rect->y = static_cast<int32_t>(ppapi_wire::LoadLE32(bytes + 4));
  rect->width = width;
  rect->height = height;
  return true;
}

}  // namespace vesk_host

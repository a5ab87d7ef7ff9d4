// Tests of the byte forms of geometry the module sends and of clipping.
#include "host/base/geometry.h"

#include <doctest/doctest.h>

#include <initializer_list>

namespace vesk_host {
namespace {

// Checks the decoders against one array of bytes and Intersect against a table of cases. The array
// holds the little-endian numbers 1 to 4, all different, so a field read from the wrong offset
// shows up as a wrong value.
TEST_CASE("sizes, points and rectangles decode only at their exact length") {
  const char kBytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  Size size;
  Point point;
  Rect rect;
  for (uint32_t count : {0u, 7u, 9u, 16u}) {
    CAPTURE(count);
    CHECK_FALSE(DecodeSize(kBytes, count, &size));
    CHECK_FALSE(DecodePoint(kBytes, count, &point));
  }
  // 17 is more than the array holds, which works here because DecodeRect tests the length before
  // any load.
  for (uint32_t count : {0u, 8u, 15u, 17u}) {
    CAPTURE(count);
    CHECK_FALSE(DecodeRect(kBytes, count, &rect));
  }
  REQUIRE(DecodeSize(kBytes, 8, &size));
  CHECK(size.width == 1);
  CHECK(size.height == 2);
  REQUIRE(DecodeRect(kBytes, 16, &rect));
  CHECK(rect.x == 1);
  CHECK(rect.bottom() == 6);
  const char kNegative[16] = {0,  0,  0,  0,  0, 0, 0, 0,
                              -1, -1, -1, -1, 1, 0, 0, 0};
  // Four bytes of all ones load as width -1; the height of 1 is valid, so the width alone causes
  // the refusal.
  CHECK_FALSE(DecodeRect(kNegative, 16, &rect));
}

TEST_CASE("intersections") {
  struct Case {
    Rect a, b, expected;
  };
  // In order: overlapping corners, a shared edge, a negative origin and an empty input. The first
  // gives left 5 and right 10, so width 5.
  const Case kCases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
      {{-5, -5, 10, 10}, {0, 0, 3, 3}, {0, 0, 3, 3}},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    Rect r = Intersect(c.a, c.b);
    CAPTURE(r.x);
    CAPTURE(r.width);
    CHECK(r.x == c.expected.x);
    CHECK(r.y == c.expected.y);
    CHECK(r.width == c.expected.width);
    CHECK(r.height == c.expected.height);
  }
}

}  // namespace
}  // namespace vesk_host

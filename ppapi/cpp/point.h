// A position in pixels, laid out as PP_Point so that a pointer to it can be
// passed where the browser expects one.
#ifndef PPAPI_CPP_POINT_H_
#define PPAPI_CPP_POINT_H_

#include "ppapi/c/pp_point.h"

namespace pp {

class Point {
 public:
  Point() : point_{0, 0} {}
  Point(int32_t x, int32_t y) : point_{x, y} {}
  // Implicit, so that a PP_Point can be passed where a pp::Point is taken.
  Point(const PP_Point& point) : point_(point) {}  // NOLINT

  int32_t x() const { return point_.x; }
  int32_t y() const { return point_.y; }
  void set_x(int32_t x) { point_.x = x; }
  void set_y(int32_t y) { point_.y = y; }

  const PP_Point& pp_point() const { return point_; }
  PP_Point& pp_point() { return point_; }

 private:
  PP_Point point_;
};

inline bool operator==(const Point& a, const Point& b) {
  return a.x() == b.x() && a.y() == b.y();
}
inline bool operator!=(const Point& a, const Point& b) { return !(a == b); }

}  // namespace pp

static_assert(sizeof(pp::Point) == sizeof(PP_Point),
              "pp::Point must be laid out as PP_Point");

#endif  // PPAPI_CPP_POINT_H_

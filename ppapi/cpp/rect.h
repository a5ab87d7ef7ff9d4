// A rectangle (top-left point, then size), laid out as PP_Rect. Width and
// height are never negative: the setters check it, and every constructor
// goes through them.
#ifndef PPAPI_CPP_RECT_H_
#define PPAPI_CPP_RECT_H_

#include "ppapi/c/pp_rect.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Rect {
 public:
  Rect() : rect_{{0, 0}, {0, 0}} {}
  Rect(int32_t x, int32_t y, int32_t w, int32_t h);
  Rect(const Point& point, const Size& size);
  Rect(const PP_Rect& rect);  // NOLINT: implicit on purpose

  int32_t x() const { return rect_.point.x; }
  int32_t y() const { return rect_.point.y; }
  int32_t width() const { return rect_.size.width; }
  int32_t height() const { return rect_.size.height; }
  Point point() const { return Point(rect_.point); }
  Size size() const { return Size(rect_.size); }

  void set_x(int32_t x) { rect_.point.x = x; }
  void set_y(int32_t y) { rect_.point.y = y; }
  // A negative value is a programming error and ends the process.
  void set_width(int32_t w);
  void set_height(int32_t h);

  const PP_Rect& pp_rect() const { return rect_; }
  PP_Rect& pp_rect() { return rect_; }

 private:
  PP_Rect rect_;
};

}  // namespace pp

static_assert(sizeof(pp::Rect) == sizeof(PP_Rect),
              "pp::Rect must be laid out as PP_Rect");

#endif  // PPAPI_CPP_RECT_H_

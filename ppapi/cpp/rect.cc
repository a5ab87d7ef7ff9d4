// The checked setters of pp::Rect.
#include "ppapi/cpp/rect.h"

#include "ppapi/cpp/check.h"

namespace pp {

// The size starts at zero and is then set through the setters, because initialising it directly
// would skip their checks.
Rect::Rect(int32_t x, int32_t y, int32_t w, int32_t h) : rect_{{x, y}, {0, 0}} {
  set_width(w);
  set_height(h);
}

Rect::Rect(const Point& point, const Size& size)
    : rect_{point.pp_point(), {0, 0}} {
  set_width(size.width());
  set_height(size.height());
}

Rect::Rect(const PP_Rect& rect) : rect_{rect.point, {0, 0}} {
  set_width(rect.size.width);
  set_height(rect.size.height);
}

void Rect::set_width(int32_t w) {
  // Checked before the store, so a negative width never reaches rect_. Zero passes: an empty
  // rectangle is valid.
  PP_CHECK(w >= 0, "ppapi/cpp/rect.cc", 82,
           "void pp::Rect::set_width(int32_t)");
  rect_.size.width = w;
}

void Rect::set_height(int32_t h) {
  PP_CHECK(h >= 0, "ppapi/cpp/rect.cc", 93,
           "void pp::Rect::set_height(int32_t)");
  rect_.size.height = h;
}

}  // namespace pp

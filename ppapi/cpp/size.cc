// The checked setters of pp::Size.
#include "ppapi/cpp/size.h"

#include "ppapi/cpp/check.h"

namespace pp {

// Stores a dimension once PP_CHECK has found it zero or more. The constructors set the width
// first, so for Size(-1, -1) it is the width check that ends the process.
Size::Size(int w, int h) : size_{0, 0} {
  set_width(w);
  set_height(h);
}

Size::Size(const PP_Size& size) : size_{0, 0} {
  set_width(size.width);
  set_height(size.height);
}

void Size::set_width(int w) {
  PP_CHECK(w >= 0, "ppapi/cpp/size.cc", 48, "void pp::Size::set_width(int)");
  size_.width = w;
}

void Size::set_height(int h) {
  PP_CHECK(h >= 0, "ppapi/cpp/size.cc", 59, "void pp::Size::set_height(int)");
  size_.height = h;
}

}  // namespace pp

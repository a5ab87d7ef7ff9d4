// A width and height in pixels, laid out as PP_Size. Both are never negative:
// the setters check it, and every constructor goes through them.
#ifndef PPAPI_CPP_SIZE_H_
#define PPAPI_CPP_SIZE_H_

#include "ppapi/c/pp_size.h"

namespace pp {

class Size {
 public:
  Size() : size_{0, 0} {}
  Size(int w, int h);
  Size(const PP_Size& size);  // NOLINT: implicit on purpose

  int width() const { return size_.width; }
  int height() const { return size_.height; }
  // A negative value is a programming error and ends the process.
  void set_width(int w);
  void set_height(int h);

  bool IsEmpty() const { return size_.width == 0 || size_.height == 0; }

  const PP_Size& pp_size() const { return size_; }
  PP_Size& pp_size() { return size_; }

 private:
  PP_Size size_;
};

inline bool operator==(const Size& a, const Size& b) {
  return a.width() == b.width() && a.height() == b.height();
}
inline bool operator!=(const Size& a, const Size& b) { return !(a == b); }

}  // namespace pp

static_assert(sizeof(pp::Size) == sizeof(PP_Size),
              "pp::Size must be laid out as PP_Size");

#endif  // PPAPI_CPP_SIZE_H_

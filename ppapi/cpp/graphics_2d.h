// pp::Graphics2D: a 2D device context of the browser, into which image data
// is painted and which the browser composites into the page on Flush.
#ifndef PPAPI_CPP_GRAPHICS_2D_H_
#define PPAPI_CPP_GRAPHICS_2D_H_

#include <cstdint>

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class ImageData;
class Instance;

class Graphics2D : public Resource {
 public:
  // A null context of size (0, 0).
  Graphics2D() = default;
  // Asks the browser for a context of |size|; null when it refuses or the
  // graphics interface is missing.
  Graphics2D(Instance* instance, const Size& size, bool is_always_opaque);
  Graphics2D(const Graphics2D& other) = default;
  Graphics2D& operator=(const Graphics2D& other) = default;
  ~Graphics2D() override = default;

  // The size the context was created with; (0, 0) when null.
  const Size& size() const { return size_; }

  // Queue painting the whole |image| (or |src_rect| of it) at |top_left|.
  void PaintImageData(const ImageData& image, const Point& top_left);
  void PaintImageData(const ImageData& image, const Point& top_left,
                      const Rect& src_rect);
  void Scroll(const Rect& clip, const Point& amount);
  // Hands |image| to the context; |*image| becomes null.
  void ReplaceContents(ImageData* image);
  // Puts the queued operations on screen; |cc| runs when they are. Returns
  // the browser's answer, or PP_ERROR_NOINTERFACE (-6) without calling |cc|
  // when the graphics interface is missing.
  int32_t Flush(const CompletionCallback& cc);

 private:
  Size size_;
};

}  // namespace pp

#endif  // PPAPI_CPP_GRAPHICS_2D_H_

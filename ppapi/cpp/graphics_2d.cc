// pp::Graphics2D: forwards to the browser's "PPB_Graphics2D;0.3".
#include "ppapi/cpp/graphics_2d.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Passes drawing calls to the browser's table, giving it resource handles and pointers to the
// plain structures inside the geometry values. Painting, scrolling and replacing return nothing,
// so without the interface they are dropped silently, and only Flush reports the missing table to
// the caller. The size is remembered in the wrapper at creation and is not asked for again.
internal::InterfaceCache g_graphics_2d_interface(PPB_GRAPHICS_2D_INTERFACE);

const PPB_Graphics2D* Graphics2DInterface() {
  return g_graphics_2d_interface.GetAs<PPB_Graphics2D>();
}

}  // namespace

Graphics2D::Graphics2D(Instance* instance, const Size& size,
                       bool is_always_opaque) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  if (browser == nullptr) return;
  PassRefFromConstructor(browser->Create(
      instance->pp_instance(), &size.pp_size(), PP_FromBool(is_always_opaque)));
  // After a refusal the size stays (0, 0), so a null context does not claim an area.
  if (!is_null()) size_ = size;
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  if (browser == nullptr) return;
  // The null source rectangle stands for the whole image.
  browser->PaintImageData(pp_resource(), image.pp_resource(),
                          &top_left.pp_point(), nullptr);
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left,
                                const Rect& src_rect) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  if (browser == nullptr) return;
  browser->PaintImageData(pp_resource(), image.pp_resource(),
                          &top_left.pp_point(), &src_rect.pp_rect());
}

void Graphics2D::Scroll(const Rect& clip, const Point& amount) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  if (browser == nullptr) return;
  browser->Scroll(pp_resource(), &clip.pp_rect(), &amount.pp_point());
}

void Graphics2D::ReplaceContents(ImageData* image) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  // Without the interface nothing is handed over, and the caller keeps the image.
  if (browser == nullptr) return;
  // This must come before the reset, which clears the handle. Only |*image| is reset: other copies
  // of the wrapper keep their references and still point at the same pixels.
  browser->ReplaceContents(pp_resource(), image->pp_resource());
  // The context holds the image now; our reference goes with the wrapper.
  *image = ImageData();
}

int32_t Graphics2D::Flush(const CompletionCallback& cc) {
  const PPB_Graphics2D* browser = Graphics2DInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->Flush(pp_resource(), cc.pp_completion_callback());
}

}  // namespace pp

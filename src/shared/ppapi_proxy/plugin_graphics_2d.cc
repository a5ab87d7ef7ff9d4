// "PPB_Graphics2D;0.3": each operation is one browser call on the main
// channel.
#include "src/shared/ppapi_proxy/plugin_graphics_2d.h"

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/callback_registry.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// Forwards drawing operations to the browser, sending sizes, points and rectangles as raw bytes
// with their length. Required records are checked for null before anything is sent, while an
// absent optional rectangle travels as length 0. IsGraphics2D is the exception, answered from the
// ResourceRegistry without a browser call. Flush also involves the CallbackRegistry: the callback
// is stored under an id, and that id is what the browser receives.
const char* AsBytes(const void* record) {
  return static_cast<const char*>(record);
}

PP_Resource Create(PP_Instance instance, const PP_Size* size,
                   PP_Bool is_always_opaque) {
  ProxyTrace("PPB_Graphics2D::Create: instance=%x\n", instance);
  // Without this test a null size would be sent with a non-zero length.
  if (MainChannel() == nullptr || size == nullptr) return kInvalidResource;
  PP_Resource resource = kInvalidResource;
  if (vesk::PpbRpcClient::PPB_Graphics2D_Create(
          MainChannel(), instance, sizeof(*size), AsBytes(size),
          is_always_opaque, &resource) != vesk::SRPC_OK) {
    return kInvalidResource;
  }
  return resource;
}

PP_Bool IsGraphics2D(PP_Resource resource) {
  ProxyTrace("PPB_Graphics2D::IsGraphics2D: resource=%x\n", resource);
  vesk::scoped_refptr<PluginResource> object =
      ResourceRegistry::Get()->Lookup(resource);
  // An id with no object and an object of another kind both give PP_FALSE; the null test must come
  // first.
  return (object && object->ToGraphics2D() != nullptr) ? PP_TRUE : PP_FALSE;
}

PP_Bool Describe(PP_Resource graphics_2d, PP_Size* size,
                 PP_Bool* is_always_opaque) {
  ProxyTrace("PPB_Graphics2D::Describe: graphics_2d=%x\n", graphics_2d);
  if (MainChannel() == nullptr || size == nullptr ||
      is_always_opaque == nullptr) {
    return PP_FALSE;
  }
  // Goes in as the room available and comes back as the number of bytes delivered, which is
  // compared with the full record below.
  uint32_t size_bytes = sizeof(*size);
  int32_t opaque = 0;
  int32_t success = 0;
  const vesk::VeskSrpcError result =
      vesk::PpbRpcClient::PPB_Graphics2D_Describe(
          MainChannel(), graphics_2d, &size_bytes,
          reinterpret_cast<char*>(size), &opaque, &success);
  // A short record counts as failure. The caller's size was itself the receive buffer, so it may
  // have changed even though PP_FALSE is returned; is_always_opaque is still untouched here.
  if (result != vesk::SRPC_OK || size_bytes != sizeof(*size)) return PP_FALSE;
  *is_always_opaque = opaque != 0 ? PP_TRUE : PP_FALSE;
  return success != 0 ? PP_TRUE : PP_FALSE;
}

void PaintImageData(PP_Resource graphics_2d, PP_Resource image,
                    const PP_Point* top_left, const PP_Rect* src_rect) {
  ProxyTrace("PPB_Graphics2D::PaintImageData: graphics_2d=%x\n", graphics_2d);
  if (MainChannel() == nullptr || top_left == nullptr) return;
  // AsBytes keeps a null src_rect null, matching its length of 0. The result is dropped because
  // the entry returns void, so a failed paint is not reported to the caller.
  vesk::PpbRpcClient::PPB_Graphics2D_PaintImageData(
      MainChannel(), graphics_2d, image, sizeof(*top_left), AsBytes(top_left),
      src_rect != nullptr ? sizeof(*src_rect) : 0, AsBytes(src_rect));
}

void Scroll(PP_Resource graphics_2d, const PP_Rect* clip_rect,
            const PP_Point* amount) {
  ProxyTrace("PPB_Graphics2D::Scroll: graphics_2d=%x\n", graphics_2d);
  if (MainChannel() == nullptr || amount == nullptr) return;
  // The optional rectangle comes before the required point here, the reverse of PaintImageData;
  // each length must stay next to its own record.
  vesk::PpbRpcClient::PPB_Graphics2D_Scroll(
      MainChannel(), graphics_2d, clip_rect != nullptr ? sizeof(*clip_rect) : 0,
      AsBytes(clip_rect), sizeof(*amount), AsBytes(amount));
}

void ReplaceContents(PP_Resource graphics_2d, PP_Resource image) {
  ProxyTrace("PPB_Graphics2D::ReplaceContents: graphics_2d=%x\n", graphics_2d);
  if (MainChannel() == nullptr) return;
  vesk::PpbRpcClient::PPB_Graphics2D_ReplaceContents(MainChannel(), graphics_2d,
                                                     image);
}

int32_t Flush(PP_Resource graphics_2d, PP_CompletionCallback callback) {
  ProxyTrace("PPB_Graphics2D::Flush: graphics_2d=%x\n", graphics_2d);
  // Registration has to come first because the request carries the id. It also means that a
  // refused callback gives PP_ERROR_BADARGUMENT even when there is no channel.
  const int32_t callback_id = CallbackRegistry::Get()->Register(callback);
  // A flush is offered only with a completion callback.
  if (callback_id == 0) return PP_ERROR_BADARGUMENT;
  int32_t pp_error = PP_ERROR_FAILED;
  if (MainChannel() == nullptr || vesk::PpbRpcClient::PPB_Graphics2D_Flush(
                                      MainChannel(), graphics_2d, callback_id,
                                      &pp_error) != vesk::SRPC_OK) {
    // The browser never learnt the id, so the callback can never run; drop
    // it rather than keep it for the life of the process.
    CallbackRegistry::Get()->Take(callback_id);
    return PP_ERROR_FAILED;
  }
  // The call went through, so this is the browser's own code, and the callback stays registered
  // under its id.
  return pp_error;
}

// Positional, so the order must follow the members of PPB_Graphics2D rather than the order of the
// definitions above.
const PPB_Graphics2D kGraphics2DInterface = {
    Create, IsGraphics2D,    Describe, PaintImageData,
    Scroll, ReplaceContents, Flush,
};

}  // namespace

const PPB_Graphics2D* PluginGraphics2D::GetInterface() {
  return &kGraphics2DInterface;
}

}  // namespace ppapi_proxy

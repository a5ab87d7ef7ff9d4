// Handlers of the browser methods the module calls: interface queries, core,
// Graphics2D, ImageData and Instance, and the table that also routes the
// object methods to the window object (object_services.cc). Every other
// browser method answers SRPC_APP_ERROR.
#include "host/browser_services.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/browser_host.h"
#include "host/image_buffer.h"
#include "host/object_services.h"
#include "host/srpc_reply.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/browser_methods.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcArg;
using vesk::SrpcClosure;

// The channel holds the host as an untyped pointer and the cast checks nothing, so a channel
// served with these handlers must have a BrowserHost as its server_instance_data.
BrowserHost* HostOf(RpcRecord* rpc) {
  return static_cast<BrowserHost*>(rpc->channel->server_instance_data);
}

// The length is not part of the result: callers pass value.count along with the pointer.
const char* Bytes(const SrpcArg* arg) {
  return static_cast<const char*>(arg->data);
}

std::string Id(int32_t id) { return std::to_string(id); }

// --- Unserved methods -----------------------------------------------------

void Refuse(RpcRecord* rpc, ArgVector, ArgVector outputs, SrpcClosure* done) {
  // A Reply that is destroyed without Succeed answers with the error. The early returns in the
  // handlers below rely on the same rule.
  Reply reply(rpc, outputs, done);
}

// --- Interfaces and core ---------------------------------------------------

void GetInterface(RpcRecord* rpc, ArgVector in, ArgVector out,
                  SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // The signature marks this argument as a string, so it is read up to its terminator and not by a
  // count.
  const char* name = static_cast<const char*>(in[0]->data);
  // An interface the host does not export is a normal answer of 0, not a failed call.
  out[0]->value.i = HostOf(rpc)->ExportsInterface(name) ? 1 : 0;
  reply.Succeed();
}

void GetTime(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  Reply reply(rpc, out, done);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds and nanoseconds are joined into one double: 5 s and 250000000 ns give 5.25.
  out[0]->value.d = static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
  reply.Succeed();
}

void AddRefResource(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  int32_t resource = in[0]->value.i;
  // An id the table does not know is reported as a fault, and leaving without Succeed makes the
  // call itself fail.
  if (!host->resources().AddRef(resource)) {
    host->ReportFault("AddRefResource of unknown resource " + Id(resource));
    return;
  }
  reply.Succeed();
}

// Common part of the two release methods. It creates the Reply, so its callers must not create one
// of their own for the same call.
void ReleaseResources(RpcRecord* rpc, ArgVector out, SrpcClosure* done,
                      int32_t resource, int32_t count) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  // Release either takes the whole count or returns false. The fault text then asks the table for
  // the present count, so the report shows both the number asked for and the number held.
  if (!host->resources().Release(resource, count)) {
    host->ReportFault("release of " + Id(count) + " references to resource " +
                      Id(resource) + ", which holds " +
                      Id(host->resources().ref_count(resource)));
    return;
  }
  reply.Succeed();
}

void ReleaseResource(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ReleaseResources(rpc, out, done, in[0]->value.i, 1);
}

void ReleaseResourceMultipleTimes(RpcRecord* rpc, ArgVector in, ArgVector out,
                                  SrpcClosure* done) {
  ReleaseResources(rpc, out, done, in[0]->value.i, in[1]->value.i);
}

// --- Graphics2D -------------------------------------------------------------

void Graphics2DCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  int32_t instance = in[0]->value.i;
  Size size;
  // The instance is checked before the size is decoded, so a call with both wrong reports only the
  // instance.
  if (!host->IsInstance(instance)) {
    host->ReportFault("Graphics2D_Create for unknown instance " + Id(instance));
    return;
  }
  // The size arrives as a plain byte array, so its count goes to the decoder along with the bytes,
  // and the fault names that count.
  if (!DecodeSize(Bytes(in[1]), in[1]->value.count, &size)) {
    host->ReportFault("Graphics2D_Create with a size of " +
                      Id(in[1]->value.count) + " bytes");
    return;
  }
  std::string error;
  // A null result is the sign of failure, and error then holds the reason for the fault text.
  std::shared_ptr<Graphics2D> graphics =
      Graphics2D::Create(size, in[2]->value.i != 0, &host->memory(), &error);
  if (!graphics) {
    host->ReportFault("Graphics2D_Create: " + error);
    return;
  }
  // This has to come before AddGraphics, because the move there leaves the local pointer empty.
  graphics->set_instance(instance);
  int32_t resource = host->resources().AddGraphics(std::move(graphics));
  // Zero means that no id was given out. It can therefore never name a context, which lets
  // InstanceBindGraphics use 0 for "no device".
  if (resource == 0) {
    host->ReportFault("Graphics2D_Create: too many resources");
    return;
  }
  out[0]->value.i = resource;
  reply.Succeed();
}

void Graphics2DIsGraphics2D(RpcRecord* rpc, ArgVector in, ArgVector out,
                            SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // Asking about an id that is not a 2D context is allowed: the answer is 0 and no fault is
  // reported.
  out[0]->value.i =
      HostOf(rpc)->resources().GetGraphics(in[0]->value.i) ? 1 : 0;
  reply.Succeed();
}

void Graphics2DDescribe(RpcRecord* rpc, ArgVector in, ArgVector out,
                        SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<Graphics2D> graphics =
      host->resources().GetGraphics(in[0]->value.i);
  if (!graphics) {
    host->ReportFault("Graphics2D_Describe of " + Id(in[0]->value.i) +
                      ", not a 2D context");
    return;
  }
  // The two 32-bit fields below need 8 bytes in the caller's buffer. With less room the call fails
  // before anything is written, and without a fault.
  if (reply.capacity(0) < 8) return;
  char* size = static_cast<char*>(out[0]->data);
  // Width comes first, then height, both little-endian: 640 by 480 is sent as the bytes 80 02 00
  // 00 E0 01 00 00.
  StoreLE32(size, static_cast<uint32_t>(graphics->size().width));
  StoreLE32(size + 4, static_cast<uint32_t>(graphics->size().height));
  // The count becomes the number of bytes really written, which may be less than the capacity
  // offered.
  out[0]->value.count = 8;
  out[1]->value.i = graphics->is_always_opaque() ? 1 : 0;
  // The last output is the success flag; the failing paths above leave before it is set.
  out[2]->value.i = 1;
  reply.Succeed();
}

// The context and image a paint or replacement names, or a fault.
bool ContextAndImage(BrowserHost* host, const char* method, int32_t graphics_id,
                     int32_t image_id, std::shared_ptr<Graphics2D>* graphics,
                     std::shared_ptr<ImageBuffer>* image) {
  *graphics = host->resources().GetGraphics(graphics_id);
  *image = host->resources().GetImage(image_id);
  // Both lookups have been made by now, but the context is tested first, so when both ids are
  // wrong only the context is reported. The output pointers are written even on failure and one of
  // them may then be null; use them only after true.
  if (!*graphics) {
    host->ReportFault(std::string(method) + " on " + Id(graphics_id) +
                      ", not a 2D context");
    return false;
  }
  if (!*image) {
    host->ReportFault(std::string(method) + " with " + Id(image_id) +
                      ", not an image");
    return false;
  }
  return true;
}

void Graphics2DPaintImageData(RpcRecord* rpc, ArgVector in, ArgVector out,
                              SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<Graphics2D> graphics;
  std::shared_ptr<ImageBuffer> image;
  if (!ContextAndImage(host, "Graphics2D_PaintImageData", in[0]->value.i,
                       in[1]->value.i, &graphics, &image)) {
    return;
  }
  Point top_left;
  Rect source;
  // An empty array means that the module named no rectangle. It is passed on as a null pointer,
  // which keeps it apart from a rectangle whose fields are zero.
  bool has_source = in[3]->value.count != 0;
  // The rectangle is decoded only when one was sent, so a call without one cannot fail here
  // because of it. Nothing has been queued yet if either part is malformed.
  if (!DecodePoint(Bytes(in[2]), in[2]->value.count, &top_left) ||
      (has_source && !DecodeRect(Bytes(in[3]), in[3]->value.count, &source))) {
    host->ReportFault(
        "Graphics2D_PaintImageData with a malformed point or "
        "rectangle");
    return;
  }
  // The local reference to the image is given up here, so image must not be used afterwards. The
  // paint is only queued; Graphics2DFlush is what hands the context to the compositor.
  if (!graphics->QueuePaint(std::move(image), top_left,
                            has_source ? &source : nullptr)) {
    host->ReportFault(
        "Graphics2D_PaintImageData: too many operations queued "
        "before a flush");
    return;
  }
  reply.Succeed();
}

void Graphics2DScroll(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<Graphics2D> graphics =
      host->resources().GetGraphics(in[0]->value.i);
  if (!graphics) {
    host->ReportFault("Graphics2D_Scroll on " + Id(in[0]->value.i) +
                      ", not a 2D context");
    return;
  }
  Rect clip;
  Point amount;
  // The optional rectangle comes before the amount here, while PaintImageData takes its point
  // first; the indexes cannot be copied from one handler to the other. An empty array again means
  // none.
  bool has_clip = in[1]->value.count != 0;
  if ((has_clip && !DecodeRect(Bytes(in[1]), in[1]->value.count, &clip)) ||
      !DecodePoint(Bytes(in[2]), in[2]->value.count, &amount)) {
    host->ReportFault(
        "Graphics2D_Scroll with a malformed rectangle or "
        "amount");
    return;
  }
  // Without a clip the context receives null and not the untouched local rectangle.
  if (!graphics->QueueScroll(has_clip ? &clip : nullptr, amount)) {
    host->ReportFault(
        "Graphics2D_Scroll: too many operations queued before "
        "a flush");
    return;
  }
  reply.Succeed();
}

void Graphics2DReplaceContents(RpcRecord* rpc, ArgVector in, ArgVector out,
                               SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<Graphics2D> graphics;
  std::shared_ptr<ImageBuffer> image;
  if (!ContextAndImage(host, "Graphics2D_ReplaceContents", in[0]->value.i,
                       in[1]->value.i, &graphics, &image)) {
    return;
  }
  // The new contents are queued like a paint, and a false result is reported as a size mismatch
  // between image and context.
  if (!graphics->QueueReplace(std::move(image))) {
    host->ReportFault(
        "Graphics2D_ReplaceContents with an image of another "
        "size");
    return;
  }
  reply.Succeed();
}

void Graphics2DFlush(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<Graphics2D> graphics =
      host->resources().GetGraphics(in[0]->value.i);
  // The result is preset to the error for a bad id, so that output holds it if the lookup failed.
  // Each later path overwrites it.
  out[0]->value.i = PP_ERROR_BADRESOURCE;
  if (!graphics) {
    host->ReportFault("Graphics2D_Flush on " + Id(in[0]->value.i) +
                      ", not a 2D context");
    return;
  }
  // A second flush is not a fault: the call itself succeeds and carries the error as its result.
  // No completion is queued for it, so the callback id in in[1] is not used.
  if (graphics->flush_pending()) {
    // One flush at a time per context, as a browser does.
    out[0]->value.i = PP_ERROR_INPROGRESS;
    reply.Succeed();
    return;
  }
  // The compositor is lent a raw pointer; the local shared pointer keeps the context alive during
  // the call.
  host->compositor().Flush(graphics.get());
  // From here on a further flush of this context is answered as in progress. This handler does not
  // clear the flag again; the context is handed over with the queued completion.
  graphics->set_flush_pending(true);
  // Completed once the module is out of this call: the frame has been
  // handed on already.
  host->QueueCompletion(in[1]->value.i, PP_OK, graphics);
  // The module is told to wait for its callback; the PP_OK queued above is the result meant for
  // that callback.
  out[0]->value.i = PP_OK_COMPLETIONPENDING;
  reply.Succeed();
}

// --- ImageData
// ----------------------------------------------------------------

void ImageDataGetNativeFormat(RpcRecord* rpc, ArgVector, ArgVector out,
                              SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // The format is the same for every caller, so no instance or resource is needed.
  out[0]->value.i = kImageFormatBgraPremul;
  reply.Succeed();
}

void ImageDataIsFormatSupported(RpcRecord* rpc, ArgVector in, ArgVector out,
                                SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // An unsupported format is answered with 0 and is no fault, so a module can try several.
  out[0]->value.i = IsSupportedImageFormat(in[0]->value.i) ? 1 : 0;
  reply.Succeed();
}

void ImageDataCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  int32_t instance = in[0]->value.i;
  Size size;
  if (!host->IsInstance(instance)) {
    host->ReportFault("ImageData_Create for unknown instance " + Id(instance));
    return;
  }
  // The size is the third argument here, after the format, whereas Graphics2DCreate takes it
  // second.
  if (!DecodeSize(Bytes(in[2]), in[2]->value.count, &size)) {
    host->ReportFault("ImageData_Create with a size of " +
                      Id(in[2]->value.count) + " bytes");
    return;
  }
  // Memory fresh from the kernel is zero, so init_to_zero needs no work.
  std::string error;
  // The format in in[1] goes to Create as the module sent it. A refusal comes back as a null image
  // with the reason in error.
  std::shared_ptr<ImageBuffer> image =
      ImageBuffer::Create(in[1]->value.i, size, &host->memory(), &error);
  if (!image) {
    host->ReportFault("ImageData_Create: " + error);
    return;
  }
  // The table takes over the image; the module knows it only by the id returned, and 0 means that
  // the table had no room.
  int32_t resource = host->resources().AddImage(std::move(image));
  if (resource == 0) {
    host->ReportFault("ImageData_Create: too many resources");
    return;
  }
  out[0]->value.i = resource;
  reply.Succeed();
}

void ImageDataIsImageData(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // Like Graphics2DIsGraphics2D, this answers 0 for an id of another kind or an unknown id.
  out[0]->value.i = HostOf(rpc)->resources().GetImage(in[0]->value.i) ? 1 : 0;
  reply.Succeed();
}

void ImageDataDescribe(RpcRecord* rpc, ArgVector in, ArgVector out,
                       SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  std::shared_ptr<ImageBuffer> image =
      host->resources().GetImage(in[0]->value.i);
  if (!image) {
    host->ReportFault("ImageData_Describe of " + Id(in[0]->value.i) +
                      ", not an image");
    return;
  }
  // Four 32-bit fields need 16 bytes, and the room is checked before the first is stored.
  if (reply.capacity(0) < 16) return;
  char* desc = static_cast<char*>(out[0]->data);
  // The order is format, width, height, stride, at offsets 0, 4, 8 and 12. A 100 by 50 image has
  // 100 at offset 4 and 50 at offset 8.
  StoreLE32(desc, static_cast<uint32_t>(image->format()));
  StoreLE32(desc + 4, static_cast<uint32_t>(image->size().width));
  StoreLE32(desc + 8, static_cast<uint32_t>(image->size().height));
  StoreLE32(desc + 12, static_cast<uint32_t>(image->stride()));
  out[0]->value.count = 16;
  // The module gets its own copy of the memfd with the reply; the image
  // keeps the host's.
  out[1]->value.h = image->desc();
  out[2]->value.i = static_cast<int32_t>(image->shm_size());
  out[3]->value.i = 1;
  reply.Succeed();
}

// --- Instance
// -------------------------------------------------------------------

void InstanceBindGraphics(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  int32_t instance = in[0]->value.i;
  int32_t device = in[1]->value.i;
  if (!host->IsInstance(instance)) {
    host->ReportFault("BindGraphics for unknown instance " + Id(instance));
    return;
  }
  std::shared_ptr<Graphics2D> graphics;
  // Device 0 is a valid request: the lookup is skipped and the empty pointer reaches Bind. Any
  // other id must name a 2D context.
  if (device != 0) {
    graphics = host->resources().GetGraphics(device);
    if (!graphics) {
      host->ReportFault("BindGraphics of " + Id(device) + ", not a 2D context");
      return;
    }
  }
  host->compositor().Bind(instance, std::move(graphics));
  // Set only after the binding, so a refused call never reports success in its output.
  out[0]->value.i = 1;
  reply.Succeed();
}

void InstanceIsFullFrame(RpcRecord* rpc, ArgVector in, ArgVector out,
                         SrpcClosure* done) {
  Reply reply(rpc, out, done);
  // An unknown instance makes the call fail, but unlike in the neighbouring methods no fault is
  // reported.
  if (!HostOf(rpc)->IsInstance(in[0]->value.i)) return;
  out[0]->value.i = 0;  // the module is always embedded in a page
  reply.Succeed();
}

void InstanceGetWindowObject(RpcRecord* rpc, ArgVector in, ArgVector out,
                             SrpcClosure* done) {
  Reply reply(rpc, out, done);
  BrowserHost* host = HostOf(rpc);
  if (!host->IsInstance(in[0]->value.i)) {
    host->ReportFault("GetWindowObject for unknown instance " +
                      Id(in[0]->value.i));
    return;
  }
  // The window is described by its fixed object id together with the process id of the host
  // itself.
  ppapi_wire::WireVar window = ppapi_wire::WireObjectVar(
      kWindowObjectId, static_cast<int64_t>(getpid()));
  uint32_t size = 0;
  // The var is encoded straight into the caller's buffer, with the capacity as the limit. If
  // encoding fails, the count is not set and the call fails.
  if (!ppapi_wire::EncodeWireVar(window, static_cast<char*>(out[0]->data),
                                 reply.capacity(0), &size)) {
    return;
  }
  out[0]->value.count = size;
  reply.Succeed();
}

// --- Tables
// ----------------------------------------------------------------------

struct Served {
  // Name, input types and output types, separated by colons. In "PPB_Graphics2D_Create:iCi:i" the
  // handler finds an integer in in[0], bytes in in[1], an integer in in[2], and writes an integer
  // to out[0]. The indexes a handler uses must agree with this text.
  const char* signature;
  vesk::SrpcMethod handler;
};

// The order of the entries does not matter, because FillTable searches by signature. The whole
// text has to match, types included: an entry with a mistyped letter is silently ignored and its
// method stays refused.
const Served kServed[] = {
    {"PPB_GetInterface:s:i", GetInterface},
    {"PPB_Core_GetTime::d", GetTime},
    {"PPB_Core_AddRefResource:i:", AddRefResource},
    {"PPB_Core_ReleaseResource:i:", ReleaseResource},
    {"ReleaseResourceMultipleTimes:ii:", ReleaseResourceMultipleTimes},
    {"PPB_Graphics2D_Create:iCi:i", Graphics2DCreate},
    {"PPB_Graphics2D_IsGraphics2D:i:i", Graphics2DIsGraphics2D},
    {"PPB_Graphics2D_Describe:i:Cii", Graphics2DDescribe},
    {"PPB_Graphics2D_PaintImageData:iiCC:", Graphics2DPaintImageData},
    {"PPB_Graphics2D_Scroll:iCC:", Graphics2DScroll},
    {"PPB_Graphics2D_ReplaceContents:ii:", Graphics2DReplaceContents},
    {"PPB_Graphics2D_Flush:ii:i", Graphics2DFlush},
    {"PPB_ImageData_GetNativeImageDataFormat::i", ImageDataGetNativeFormat},
    {"PPB_ImageData_IsImageDataFormatSupported:i:i",
     ImageDataIsFormatSupported},
    {"PPB_ImageData_Create:iiCi:i", ImageDataCreate},
    {"PPB_ImageData_IsImageData:i:i", ImageDataIsImageData},
    {"PPB_ImageData_Describe:i:Chii", ImageDataDescribe},
    {"PPB_Instance_BindGraphics:ii:i", InstanceBindGraphics},
    {"PPB_Instance_IsFullFrame:i:i", InstanceIsFullFrame},
    {"PPB_Instance_GetWindowObject:i:C", InstanceGetWindowObject},
    {"HasProperty:CCC:iC", ServeHasProperty},
    {"HasMethod:CCC:iC", ServeHasMethod},
    {"GetProperty:CCC:CC", ServeGetProperty},
    {"GetAllPropertyNames:CC:iCC", ServeGetAllPropertyNames},
    {"SetProperty:CCCC:C", ServeSetProperty},
    {"RemoveProperty:CCC:C", ServeRemoveProperty},
    {"Call:CCiCC:CC", ServeCall},
    {"Construct:CiCC:CC", ServeConstruct},
    {"Deallocate:C:", ServeDeallocate},
};

// Fills |table| with the 60 browser methods in their fixed order, each with
// its served handler (when |serve| is true) or Refuse, and the end entry.
void FillTable(vesk::HandlerEntry* table, bool serve) {
  // The position in the table follows the signature list and not kServed, so adding a handler
  // never moves a method.
  for (uint32_t i = 0; i < vesk::kBrowserMethodCount; ++i) {
    const char* signature = vesk::kBrowserMethodSignatures[i];
    vesk::SrpcMethod handler = Refuse;
    for (const Served& served : kServed) {
      // Without serve no entry can match and Refuse stays in place. The search does not stop at a
      // match, so the last of two equal signatures would win.
      if (serve && strcmp(served.signature, signature) == 0) {
        handler = served.handler;
      }
    }
    table[i] = vesk::HandlerEntry{signature, handler};
  }
  // The end entry occupies one slot past the methods, so table must have room for
  // kBrowserMethodCount + 1 entries.
  table[vesk::kBrowserMethodCount] = vesk::HandlerEntry{nullptr, nullptr};
}

}  // namespace

const vesk::HandlerEntry* BrowserHandlerTable() {
  // Process lifetime; built once, under the guard of a local static.
  static const vesk::HandlerEntry* const table = [] {
    // The array is static because the pointer to it is returned and used after the lambda has
    // ended.
    static vesk::HandlerEntry entries[vesk::kBrowserMethodCount + 1];
    FillTable(entries, true);
    return entries;
  }();
  return table;
}

// Has the same signatures at the same positions as BrowserHandlerTable, but with Refuse as every
// handler, so a method keeps its number and is answered with an error. The array is separate from
// the one above, and neither table changes the other.
const vesk::HandlerEntry* UpcallHandlerTable() {
  static const vesk::HandlerEntry* const table = [] {
    static vesk::HandlerEntry entries[vesk::kBrowserMethodCount + 1];
    FillTable(entries, false);
    return entries;
  }();
  return table;
}

}  // namespace vesk_host

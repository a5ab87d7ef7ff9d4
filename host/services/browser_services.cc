// Handlers of the browser methods the module calls: interface queries, core,
// Graphics2D, ImageData and Instance, and the table that also routes the
// audio methods (audio_services.cc), the object methods to the window
// object (object_services.cc) and the URL methods to url_services.cc.
// Every other browser method answers
// SRPC_APP_ERROR.
#include "host/services/browser_services.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/graphics/image_buffer.h"
#include "host/services/audio_services.h"
#include "host/services/module_state.h"
#include "host/services/object_services.h"
#include "host/services/service_request.h"
#include "host/services/srpc_reply.h"
#include "host/services/url_services.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/wire/little_endian.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/browser_methods.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcArg;
using vesk::SrpcClosure;

// Serves the browser methods a module calls and publishes two SRPC tables that list them. A
// handler holds a Reply, or a ServiceRequest when it needs the ModuleState, and calls Succeed
// after writing its outputs; a return before that answers with failure. Ids and encoded structs
// from the module are checked before they reach the graphics, image and resource classes. Drawing
// calls are queued on a Graphics2D, Flush has the compositor carry them out, and the completion is
// queued for after the call. The table order is fixed and is checked at compile time.
const char* Bytes(const SrpcArg* arg) {
  return static_cast<const char*>(arg->data);
}

std::string Id(int32_t id) { return std::to_string(id); }

// The size a create request gives in |arg|; false and a fault unless it is
// the 8 bytes of a size.
bool RequestedSize(ServiceRequest* request, const SrpcArg* arg, Size* size) {
  if (DecodeSize(Bytes(arg), arg->value.count, size)) return true;
  request->Fault("a size of " + Id(arg->value.count) + " bytes");
  return false;
}

// Answers with the id the resource table gave a new resource, or records
// that the table is full (id 0).
void AnswerNewResource(ServiceRequest* request, int32_t resource,
                       SrpcArg* out) {
  // Callers pass the Add call's result straight in, so one place turns the table's 0 into a
  // failure and no handler can answer 0 as if it were an id.
  if (resource == 0) {
    request->Fault("too many resources");
    return;
  }
  out->value.i = resource;
  request->Succeed();
}

// Whether array output |i| has room for a record of |byte_count| bytes; a
// fault otherwise (nothing may be written there then).
bool OutputFits(ServiceRequest* request, uint32_t i, uint32_t byte_count) {
  // A capacity of 12 refuses an image description of 16 bytes and writes nothing. Larger room is
  // fine, as the handler then sets the count to what it wrote.
  if (request->capacity(i) >= byte_count) return true;
  request->Fault("room for " + Id(static_cast<int32_t>(request->capacity(i))) +
                 " bytes, not the " + Id(static_cast<int32_t>(byte_count)) +
                 " of its answer");
  return false;
}

// --- Unserved methods -----------------------------------------------------

void Refuse(RpcRecord* rpc, ArgVector, ArgVector outputs, SrpcClosure* done) {
  // The Reply goes out of scope without Succeed, so the caller gets its failure result and no
  // output is written here.
  Reply reply(rpc, outputs, done);
}

// --- Interfaces and core ---------------------------------------------------

void GetInterface(RpcRecord* rpc, ArgVector in, ArgVector out,
                  SrpcClosure* done) {
  ServiceRequest request("PPB_GetInterface", rpc, out, done);
  // An interface the host lacks is answered with 0 and records no fault, so a module can probe for
  // it.
  out[0]->value.i = request.state().ExportsInterface(Bytes(in[0])) ? 1 : 0;
  request.Succeed();
}

void GetTime(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  Reply reply(rpc, out, done);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Seconds and nanoseconds are joined into one double: 5 s and 250000000 ns give 5.25. The clock
  // is wall time, so a change of the system clock shows in it and two readings may run backwards.
  out[0]->value.d = static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
  reply.Succeed();
}

void AddRefResource(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  ServiceRequest request("AddRefResource", rpc, out, done);
  int32_t resource = in[0]->value.i;
  // The count grows here or the call fails; a module told of success owes one release more.
  if (!request.state().resources().AddRef(resource)) {
    request.Fault("unknown resource " + Id(resource));
    return;
  }
  request.Succeed();
}

void ReleaseResources(ServiceRequest* request, int32_t resource,
                      int32_t count) {
  ResourceTable& resources = request->state().resources();
  // Shared by the single and the counted release. For the latter |count| is the module's own
  // number, and Release judges it against the references held, so a refusal names both.
  if (!resources.Release(resource, count)) {
    request->Fault("release of " + Id(count) + " references to resource " +
                   Id(resource) + ", which holds " +
                   Id(resources.ref_count(resource)));
    return;
  }
  request->Succeed();
}

void ReleaseResource(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ServiceRequest request("ReleaseResource", rpc, out, done);
  ReleaseResources(&request, in[0]->value.i, 1);
}

void ReleaseResourceMultipleTimes(RpcRecord* rpc, ArgVector in, ArgVector out,
                                  SrpcClosure* done) {
  ServiceRequest request("ReleaseResourceMultipleTimes", rpc, out, done);
  ReleaseResources(&request, in[0]->value.i, in[1]->value.i);
}

// --- Graphics2D -------------------------------------------------------------

void Graphics2DCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ServiceRequest request("Graphics2D_Create", rpc, out, done);
  int32_t instance = in[0]->value.i;
  Size size;
  // KnownInstance comes first and short-circuits, so a bad instance is the one fault recorded and
  // the size stays undecoded.
  if (!request.KnownInstance(instance) ||
      !RequestedSize(&request, in[1], &size)) {
    return;
  }
  ModuleState& state = request.state();
  std::string error;
  std::shared_ptr<Graphics2D> graphics =
      Graphics2D::Create(size, in[2]->value.i != 0, &state.memory(), &error);
  if (!graphics) {
    request.Fault(error);
    return;
  }
  graphics->set_instance(instance);
  AnswerNewResource(&request,
                    state.resources().AddGraphics(std::move(graphics)), out[0]);
}

void Graphics2DIsGraphics2D(RpcRecord* rpc, ArgVector in, ArgVector out,
                            SrpcClosure* done) {
  ServiceRequest request("Graphics2D_IsGraphics2D", rpc, out, done);
  // Goes to the table directly, so an id of another kind gives 0 and the call still succeeds.
  out[0]->value.i =
      request.state().resources().GetGraphics(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

void Graphics2DDescribe(RpcRecord* rpc, ArgVector in, ArgVector out,
                        SrpcClosure* done) {
  ServiceRequest request("Graphics2D_Describe", rpc, out, done);
  std::shared_ptr<Graphics2D> graphics = request.Graphics(in[0]->value.i);
  // Both checks come before the first store, because |out[0]| has only the room the module
  // offered.
  if (!graphics || !OutputFits(&request, 0, 8)) return;
  char* size = static_cast<char*>(out[0]->data);
  // Width then height as little-endian 32-bit words: 640 by 480 becomes 80 02 00 00 E0 01 00 00 in
  // hex, whatever the host's byte order.
  ppapi_wire::StoreLE32(size, static_cast<uint32_t>(graphics->size().width));
  ppapi_wire::StoreLE32(size + 4,
                        static_cast<uint32_t>(graphics->size().height));
  out[0]->value.count = 8;
  out[1]->value.i = graphics->is_always_opaque() ? 1 : 0;
  out[2]->value.i = 1;
  request.Succeed();
}

void Graphics2DPaintImageData(RpcRecord* rpc, ArgVector in, ArgVector out,
                              SrpcClosure* done) {
  ServiceRequest request("Graphics2D_PaintImageData", rpc, out, done);
  std::shared_ptr<Graphics2D> graphics = request.Graphics(in[0]->value.i);
  if (!graphics) return;
  std::shared_ptr<ImageBuffer> image = request.Image(in[1]->value.i);
  if (!image) return;
  Point top_left;
  Rect source;
  // An empty array means that no source rectangle was given. It is told apart from a malformed one
  // here, since DecodeRect would have no bytes to read, and QueuePaint gets nullptr instead.
  bool has_source = in[3]->value.count != 0;
  if (!DecodePoint(Bytes(in[2]), in[2]->value.count, &top_left) ||
      (has_source && !DecodeRect(Bytes(in[3]), in[3]->value.count, &source))) {
    request.Fault("a malformed point or rectangle");
    return;
  }
  // Painting is only queued: a share in the image goes along with it, so the operation does not
  // depend on the module's id for it. False means the queue is full until a flush.
  if (!graphics->QueuePaint(std::move(image), top_left,
                            has_source ? &source : nullptr)) {
    request.Fault("too many operations queued before a flush");
    return;
  }
  request.Succeed();
}

void Graphics2DScroll(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ServiceRequest request("Graphics2D_Scroll", rpc, out, done);
  std::shared_ptr<Graphics2D> graphics = request.Graphics(in[0]->value.i);
  if (!graphics) return;
  Rect clip;
  Point amount;
  // As with the paint source, an empty clip array means none and a non-empty one has to decode.
  // The amount is required in any case.
  bool has_clip = in[1]->value.count != 0;
  if ((has_clip && !DecodeRect(Bytes(in[1]), in[1]->value.count, &clip)) ||
      !DecodePoint(Bytes(in[2]), in[2]->value.count, &amount)) {
    request.Fault("a malformed rectangle or amount");
    return;
  }
  if (!graphics->QueueScroll(has_clip ? &clip : nullptr, amount)) {
    request.Fault("too many operations queued before a flush");
    return;
  }
  request.Succeed();
}

void Graphics2DReplaceContents(RpcRecord* rpc, ArgVector in, ArgVector out,
                               SrpcClosure* done) {
  ServiceRequest request("Graphics2D_ReplaceContents", rpc, out, done);
  std::shared_ptr<Graphics2D> graphics = request.Graphics(in[0]->value.i);
  if (!graphics) return;
  std::shared_ptr<ImageBuffer> image = request.Image(in[1]->value.i);
  if (!image) return;
  // Replacing needs an image of exactly the context's size, unlike painting, which takes a
  // position.
  if (!graphics->QueueReplace(std::move(image))) {
    request.Fault("an image of another size");
    return;
  }
  request.Succeed();
}

void Graphics2DFlush(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ServiceRequest request("Graphics2D_Flush", rpc, out, done);
  // Preset for an id that names no context; later paths overwrite it with their own code.
  out[0]->value.i = PP_ERROR_BADRESOURCE;
  std::shared_ptr<Graphics2D> graphics = request.Graphics(in[0]->value.i);
  if (!graphics) return;
  ModuleState& state = request.state();
  // Tested before the compositor is touched, so a second flush leaves the queued operations for a
  // later one. The call itself succeeds and the error travels in the output.
  if (state.pacer().FlushInFlight(graphics.get())) {
    // One flush at a time per context, as a browser does.
    out[0]->value.i = PP_ERROR_INPROGRESS;
    request.Succeed();
    return;
  }
  state.compositor().Flush(graphics.get());
  // Asked after the flush, because it is the flush that tries to bring a backing store back.
  if (!graphics->has_backing_store()) {
    // The context had given its backing store back and cannot have it
    // again within the module's memory limit: nothing was drawn, so no
    // completion follows.
    request.Fault("no memory for the context's backing store");
    // The fault is recorded for the host, yet the call succeeds so that the module receives this
    // code.
    out[0]->value.i = PP_ERROR_NOMEMORY;
    request.Succeed();
    return;
  }
  // Reached only when the frame was drawn; marking earlier would leave a flush in flight on the
  // path above, which queues no completion.
  state.pacer().FlushStarted(graphics.get());
  // Completed once the module is out of this call: the frame has been
  // handed on already.
  state.QueueCompletion(in[1]->value.i, PP_OK, graphics);
  out[0]->value.i = PP_OK_COMPLETIONPENDING;
  request.Succeed();
}

// --- ImageData --------------------------------------------------------------

void ImageDataGetNativeFormat(RpcRecord* rpc, ArgVector, ArgVector out,
                              SrpcClosure* done) {
  Reply reply(rpc, out, done);
  out[0]->value.i = kImageFormatBgraPremul;
  reply.Succeed();
}

void ImageDataIsFormatSupported(RpcRecord* rpc, ArgVector in, ArgVector out,
                                SrpcClosure* done) {
  Reply reply(rpc, out, done);
  out[0]->value.i = IsSupportedImageFormat(in[0]->value.i) ? 1 : 0;
  reply.Succeed();
}

void ImageDataCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ServiceRequest request("ImageData_Create", rpc, out, done);
  Size size;
  // The format in in[1] is not checked here but handed to ImageBuffer::Create with the size.
  if (!request.KnownInstance(in[0]->value.i) ||
      !RequestedSize(&request, in[2], &size)) {
    return;
  }
  ModuleState& state = request.state();
  // Memory fresh from the kernel is zero, so init_to_zero needs no work.
  std::string error;
  std::shared_ptr<ImageBuffer> image =
      ImageBuffer::Create(in[1]->value.i, size, &state.memory(), &error);
  if (!image) {
    request.Fault(error);
    return;
  }
  AnswerNewResource(&request, state.resources().AddImage(std::move(image)),
                    out[0]);
}

void ImageDataIsImageData(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  ServiceRequest request("ImageData_IsImageData", rpc, out, done);
  out[0]->value.i =
      request.state().resources().GetImage(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

void ImageDataDescribe(RpcRecord* rpc, ArgVector in, ArgVector out,
                       SrpcClosure* done) {
  ServiceRequest request("ImageData_Describe", rpc, out, done);
  std::shared_ptr<ImageBuffer> image = request.Image(in[0]->value.i);
  if (!image || !OutputFits(&request, 0, 16)) return;
  char* desc = static_cast<char*>(out[0]->data);
  // Four little-endian words: format at 0, width at 4, height at 8 and stride at 12. The stride is
  // sent because the module must step from row to row by it and not by width times pixel size.
  ppapi_wire::StoreLE32(desc, static_cast<uint32_t>(image->format()));
  ppapi_wire::StoreLE32(desc + 4, static_cast<uint32_t>(image->size().width));
  ppapi_wire::StoreLE32(desc + 8, static_cast<uint32_t>(image->size().height));
  ppapi_wire::StoreLE32(desc + 12, static_cast<uint32_t>(image->stride()));
  out[0]->value.count = 16;
  // The module gets its own copy of the memfd with the reply; the image
  // keeps the host's.
  out[1]->value.h = image->desc();
  // The size of the shared memory, which the module needs to map the descriptor sent beside it.
  out[2]->value.i = static_cast<int32_t>(image->shm_size());
  out[3]->value.i = 1;
  request.Succeed();
}

// --- Instance ---------------------------------------------------------------

void InstanceBindGraphics(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  ServiceRequest request("BindGraphics", rpc, out, done);
  int32_t instance = in[0]->value.i;
  int32_t device = in[1]->value.i;
  if (!request.KnownInstance(instance)) return;
  std::shared_ptr<Graphics2D> graphics;
  // Device 0 unbinds: |graphics| stays null and is passed on as such. Any other id has to name a
  // context, or the present binding is left alone.
  if (device != 0) {
    graphics = request.Graphics(device);
    if (!graphics) return;
  }
  request.state().compositor().Bind(instance, std::move(graphics));
  out[0]->value.i = 1;
  request.Succeed();
}

void InstanceIsFullFrame(RpcRecord* rpc, ArgVector in, ArgVector out,
                         SrpcClosure* done) {
  ServiceRequest request("IsFullFrame", rpc, out, done);
  // IsInstance only tests, so an unknown instance fails the call without a Fault in this handler,
  // unlike KnownInstance in its neighbours.
  if (!request.state().IsInstance(in[0]->value.i)) return;
  out[0]->value.i = 0;  // the module is always embedded in a page
  request.Succeed();
}

void InstanceGetWindowObject(RpcRecord* rpc, ArgVector in, ArgVector out,
                             SrpcClosure* done) {
  ServiceRequest request("GetWindowObject", rpc, out, done);
  if (!request.KnownInstance(in[0]->value.i)) return;
  // The object is named by a fixed id together with this process's pid; the wire form carries
  // both, not a pointer.
  ppapi_wire::WireVar window = ppapi_wire::WireObjectVar(
      kWindowObjectId, static_cast<int64_t>(getpid()));
  uint32_t size = 0;
  // The encoder is given the room the module offered and fails when the value does not fit, in
  // which case the count is left alone and the call fails.
  if (!ppapi_wire::EncodeWireVar(window, static_cast<char*>(out[0]->data),
                                 request.capacity(0), &size)) {
    return;
  }
  out[0]->value.count = size;
  request.Succeed();
}

// --- Tables -----------------------------------------------------------------

// The handler of every browser method, in BrowserMethod order; Refuse for
// the methods the host does not serve.
struct Served {
  // Repeats the position of the entry by name, so that the compiler can check the order.
  vesk::BrowserMethod method;
  vesk::SrpcMethod handler;
};

// FillTable reads this by index, so an entry's place decides its method number. A new method has
// to be inserted at its place in the enum; a wrong place or a gap stops the build at the
// static_assert below.
constexpr Served kServed[] = {
    {vesk::kBrowserURLResponseInfoGetBodyAsFileRef,
     ServeURLResponseInfoGetBodyAsFileRef},
    {vesk::kBrowserURLResponseInfoGetProperty, ServeURLResponseInfoGetProperty},
    {vesk::kBrowserURLResponseInfoIsURLResponseInfo,
     ServeURLResponseInfoIsURLResponseInfo},
    {vesk::kBrowserURLRequestInfoAppendFileToBody,
     ServeURLRequestInfoAppendFileToBody},
    {vesk::kBrowserURLRequestInfoAppendDataToBody,
     ServeURLRequestInfoAppendDataToBody},
    {vesk::kBrowserURLRequestInfoSetProperty, ServeURLRequestInfoSetProperty},
    {vesk::kBrowserURLRequestInfoIsURLRequestInfo,
     ServeURLRequestInfoIsURLRequestInfo},
    {vesk::kBrowserURLRequestInfoCreate, ServeURLRequestInfoCreate},
    {vesk::kBrowserURLLoaderClose, ServeURLLoaderClose},
    {vesk::kBrowserURLLoaderFinishStreamingToFile,
     ServeURLLoaderFinishStreamingToFile},
    {vesk::kBrowserURLLoaderReadResponseBody, ServeURLLoaderReadResponseBody},
    {vesk::kBrowserURLLoaderGetResponseInfo, ServeURLLoaderGetResponseInfo},
    {vesk::kBrowserURLLoaderGetDownloadProgress,
     ServeURLLoaderGetDownloadProgress},
    {vesk::kBrowserURLLoaderGetUploadProgress, ServeURLLoaderGetUploadProgress},
    {vesk::kBrowserURLLoaderFollowRedirect, ServeURLLoaderFollowRedirect},
    {vesk::kBrowserURLLoaderOpen, ServeURLLoaderOpen},
    {vesk::kBrowserURLLoaderIsURLLoader, ServeURLLoaderIsURLLoader},
    {vesk::kBrowserURLLoaderCreate, ServeURLLoaderCreate},
    {vesk::kBrowserInstanceExecuteScript, Refuse},
    {vesk::kBrowserInstanceIsFullFrame, InstanceIsFullFrame},
    {vesk::kBrowserInstanceBindGraphics, InstanceBindGraphics},
    {vesk::kBrowserInstanceGetOwnerElementObject, Refuse},
    {vesk::kBrowserInstanceGetWindowObject, InstanceGetWindowObject},
    {vesk::kBrowserImageDataDescribe, ImageDataDescribe},
    {vesk::kBrowserImageDataIsImageData, ImageDataIsImageData},
    {vesk::kBrowserImageDataCreate, ImageDataCreate},
    {vesk::kBrowserImageDataIsImageDataFormatSupported,
     ImageDataIsFormatSupported},
    {vesk::kBrowserImageDataGetNativeImageDataFormat, ImageDataGetNativeFormat},
    {vesk::kBrowserGraphics2DFlush, Graphics2DFlush},
    {vesk::kBrowserGraphics2DReplaceContents, Graphics2DReplaceContents},
    {vesk::kBrowserGraphics2DScroll, Graphics2DScroll},
    {vesk::kBrowserGraphics2DPaintImageData, Graphics2DPaintImageData},
    {vesk::kBrowserGraphics2DDescribe, Graphics2DDescribe},
    {vesk::kBrowserGraphics2DIsGraphics2D, Graphics2DIsGraphics2D},
    {vesk::kBrowserGraphics2DCreate, Graphics2DCreate},
    {vesk::kBrowserCoreCallOnMainThread, Refuse},
    {vesk::kBrowserCoreGetTime, GetTime},
    {vesk::kBrowserReleaseResourceMultipleTimes, ReleaseResourceMultipleTimes},
    {vesk::kBrowserCoreReleaseResource, ReleaseResource},
    {vesk::kBrowserCoreAddRefResource, AddRefResource},
    {vesk::kBrowserAudioConfigGetSampleFrameCount,
     ServeAudioConfigGetSampleFrameCount},
    {vesk::kBrowserAudioConfigGetSampleRate, ServeAudioConfigGetSampleRate},
    {vesk::kBrowserAudioConfigRecommendSampleFrameCount,
     ServeAudioConfigRecommendSampleFrameCount},
    {vesk::kBrowserAudioConfigIsAudioConfig, ServeAudioConfigIsAudioConfig},
    {vesk::kBrowserAudioConfigCreateStereo16Bit,
     ServeAudioConfigCreateStereo16Bit},
    {vesk::kBrowserAudioStartPlayback, ServeAudioStartPlayback},
    {vesk::kBrowserAudioStopPlayback, ServeAudioStopPlayback},
    {vesk::kBrowserAudioGetCurrentConfig, ServeAudioGetCurrentConfig},
    {vesk::kBrowserAudioIsAudio, ServeAudioIsAudio},
    {vesk::kBrowserAudioCreate, ServeAudioCreate},
    {vesk::kBrowserGetInterface, GetInterface},
    {vesk::kBrowserDeallocate, ServeDeallocate},
    {vesk::kBrowserConstruct, ServeConstruct},
    {vesk::kBrowserCall, ServeCall},
    {vesk::kBrowserRemoveProperty, ServeRemoveProperty},
    {vesk::kBrowserSetProperty, ServeSetProperty},
    {vesk::kBrowserGetAllPropertyNames, ServeGetAllPropertyNames},
    {vesk::kBrowserGetProperty, ServeGetProperty},
    {vesk::kBrowserHasMethod, ServeHasMethod},
    {vesk::kBrowserHasProperty, ServeHasProperty},
};

// True when |table| holds one entry for each browser method, in order.
template <size_t N>
constexpr bool OneEntryPerMethodInOrder(const Served (&table)[N]) {
  // With the length right and entry i holding method i, no method can be missing or listed twice.
  // Two swapped entries at 3 and 4 fail at i = 3, where the method is 4.
  if (N != vesk::kBrowserMethodCount) return false;
  for (size_t i = 0; i < N; ++i) {
    if (table[i].method != i) return false;
  }
  return true;
}
static_assert(OneEntryPerMethodInOrder(kServed),
              "kServed must name every browser method once, in order");

// Fills |table| with the 60 browser methods in their fixed order, each with
// its served handler (when |serve| is true) or Refuse, and the end entry.
void FillTable(vesk::HandlerEntry* table, bool serve) {
  for (uint32_t i = 0; i < vesk::kBrowserMethodCount; ++i) {
    // The signature is the same for both values of |serve|, so a caller sees one set of methods
    // and just the answers differ.
    table[i] =
        vesk::HandlerEntry{vesk::BrowserMethodSignature(kServed[i].method),
                           serve ? kServed[i].handler : Refuse};
  }
  // The end entry takes one slot more than there are methods, so |table| must have room for
  // kBrowserMethodCount + 1.
  table[vesk::kBrowserMethodCount] = vesk::HandlerEntry{nullptr, nullptr};
}

}  // namespace

const vesk::HandlerEntry* BrowserHandlerTable() {
  // Process lifetime; built once, under the guard of a local static.
  static const vesk::HandlerEntry* const table = [] {
    // Static as well, since the pointer to it outlives the lambda. C++ runs the outer initializer
    // once even if several threads call first, and later calls just return the pointer.
    static vesk::HandlerEntry entries[vesk::kBrowserMethodCount + 1];
    FillTable(entries, true);
    return entries;
  }();
  return table;
}

// Lists the same methods with Refuse throughout. Its array is separate from the one above, so both
// tables can be in use at once.
const vesk::HandlerEntry* UpcallHandlerTable() {
  static const vesk::HandlerEntry* const table = [] {
    static vesk::HandlerEntry entries[vesk::kBrowserMethodCount + 1];
    FillTable(entries, false);
    return entries;
  }();
  return table;
}

}  // namespace vesk_host

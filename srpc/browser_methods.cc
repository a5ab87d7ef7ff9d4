// Client routines of the browser methods: each is one call under the
// method's signature from kBrowserMethodSignatures, with the caller's
// arguments unchanged.
#include "srpc/browser_methods.h"

#include <cstdarg>

namespace vesk {
namespace {

// Calls |method| under its signature in kBrowserMethodSignatures.
VeskSrpcError CallBrowser(SrpcChannel* channel, BrowserMethod method, ...) {
  // The arguments after method travel without their types, and nothing here compares them with the
  // letters of the signature. The typed parameters of the public routines keep the two in step, so
  // a signature and its routine must change together.
  va_list args;
  // The list starts right after method, at the signature's first input; channel and method
  // themselves are not arguments of the remote call.
  va_start(args, method);
  // Arguments stand in signature order, inputs before outputs: for PPB_Audio_Create, with ii:i,
  // that is instance, config and then the resource pointer. The result waits in a local because
  // va_end has to run before the return.
  const VeskSrpcError result =
      CallBySignatureV(channel, BrowserMethodSignature(method), args);
  // Every va_start needs a va_end in the same function. CallBySignatureV has consumed args by now,
  // so the list must not be read again.
  va_end(args);
  return result;
}

}  // namespace

// --- PpbRpcClient -----------------------------------------------------------

VeskSrpcError PpbRpcClient::PPB_GetInterface(SrpcChannel* channel,
                                             const char* interface_name,
                                             int32_t* exports_interface_named) {
  // The name is a text pointer with no count beside it, so it has to be zero-terminated, unlike
  // the byte arrays in the other routines.
  return CallBrowser(channel, kBrowserGetInterface, interface_name,
                     exports_interface_named);
}

VeskSrpcError PpbRpcClient::PPB_Core_AddRefResource(SrpcChannel* channel,
                                                    int32_t resource) {
  // There is no output pointer, so the returned error is all that the caller learns.
  return CallBrowser(channel, kBrowserCoreAddRefResource, resource);
}

VeskSrpcError PpbRpcClient::PPB_Core_ReleaseResource(SrpcChannel* channel,
                                                     int32_t resource) {
  // No count of references is kept at this level; balancing this against PPB_Core_AddRefResource
  // is up to the caller.
  return CallBrowser(channel, kBrowserCoreReleaseResource, resource);
}

VeskSrpcError PpbRpcClient::ReleaseResourceMultipleTimes(SrpcChannel* channel,
                                                         int32_t resource,
                                                         int32_t count) {
  // Both values are int32, so swapping them would compile and still fit ii. Dropping three
  // references to resource 7 means passing 7 and then 3, in one call instead of three.
  return CallBrowser(channel, kBrowserReleaseResourceMultipleTimes, resource,
                     count);
}

VeskSrpcError PpbRpcClient::PPB_Core_GetTime(SrpcChannel* channel,
                                             double* time) {
  // With no inputs, the output pointer is the whole argument list.
  return CallBrowser(channel, kBrowserCoreGetTime, time);
}

VeskSrpcError PpbRpcClient::PPB_Core_CallOnMainThread(
    SrpcChannel* channel, int32_t delay_in_milliseconds, int32_t callback_id,
    int32_t result) {
  // Three int32 values in a row are told apart by position alone: delay, callback id, result. The
  // callback goes over as a number, not as a function pointer.
  return CallBrowser(channel, kBrowserCoreCallOnMainThread,
                     delay_in_milliseconds, callback_id, result);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_Create(
    SrpcChannel* channel, int32_t instance, uint32_t size_bytes,
    const char* size, int32_t is_always_opaque, int32_t* resource) {
  // The count goes directly before its pointer, as the letter C requires. For a PP_Size size_bytes
  // is 8, and the caller has to supply that number.
  return CallBrowser(channel, kBrowserGraphics2DCreate, instance, size_bytes,
                     size, is_always_opaque, resource);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_IsGraphics2D(SrpcChannel* channel,
                                                        int32_t resource,
                                                        int32_t* success) {
  // The answer arrives in *success, separate from the returned error; read it after the call
  // itself has succeeded.
  return CallBrowser(channel, kBrowserGraphics2DIsGraphics2D, resource,
                     success);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_Describe(
    SrpcChannel* channel, int32_t graphics_2d, uint32_t* size_bytes, char* size,
    int32_t* is_always_opaque, int32_t* success) {
  // Set *size_bytes to the buffer's capacity before every call, since the call overwrites it. With
  // a 64-byte buffer and an 8-byte reply, a second call without a reset would offer room for 8
  // bytes.
  return CallBrowser(channel, kBrowserGraphics2DDescribe, graphics_2d,
                     size_bytes, size, is_always_opaque, success);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_PaintImageData(
    SrpcChannel* channel, int32_t graphics_2d, int32_t image,
    uint32_t top_left_bytes, const char* top_left, uint32_t src_rect_bytes,
    const char* src_rect) {
  // Even when src_rect_bytes is 0, the count and the pointer both keep their places in the list.
  // Leaving the pair out would make the callee read arguments that were never passed.
  return CallBrowser(channel, kBrowserGraphics2DPaintImageData, graphics_2d,
                     image, top_left_bytes, top_left, src_rect_bytes, src_rect);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_Scroll(
    SrpcChannel* channel, int32_t graphics_2d, uint32_t clip_rect_bytes,
    const char* clip_rect, uint32_t amount_bytes, const char* amount) {
  // The optional rectangle comes first here and the point second, the reverse of
  // PPB_Graphics2D_PaintImageData. Both are byte arrays, so the signature would not reveal a swap.
  return CallBrowser(channel, kBrowserGraphics2DScroll, graphics_2d,
                     clip_rect_bytes, clip_rect, amount_bytes, amount);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_ReplaceContents(SrpcChannel* channel,
                                                           int32_t graphics_2d,
                                                           int32_t image) {
  // The context id comes before the image id; both are int32, so the compiler would accept them in
  // either order.
  return CallBrowser(channel, kBrowserGraphics2DReplaceContents, graphics_2d,
                     image);
}

VeskSrpcError PpbRpcClient::PPB_Graphics2D_Flush(SrpcChannel* channel,
                                                 int32_t graphics_2d,
                                                 int32_t callback_id,
                                                 int32_t* pp_error) {
  // There are two results to look at: the returned error says whether the call went through, and
  // *pp_error is the browser's own code, which has meaning after a successful call.
  return CallBrowser(channel, kBrowserGraphics2DFlush, graphics_2d, callback_id,
                     pp_error);
}

VeskSrpcError PpbRpcClient::PPB_ImageData_GetNativeImageDataFormat(
    SrpcChannel* channel, int32_t* format) {
  // The value stored in *format is of the kind that PPB_ImageData_Create takes as its format.
  return CallBrowser(channel, kBrowserImageDataGetNativeImageDataFormat,
                     format);
}

VeskSrpcError PpbRpcClient::PPB_ImageData_IsImageDataFormatSupported(
    SrpcChannel* channel, int32_t format, int32_t* success) {
  // Here format is an input by value, whereas the routine above receives it through a pointer.
  return CallBrowser(channel, kBrowserImageDataIsImageDataFormatSupported,
                     format, success);
}

VeskSrpcError PpbRpcClient::PPB_ImageData_Create(
    SrpcChannel* channel, int32_t instance, int32_t format, uint32_t size_bytes,
    const char* size, int32_t init_to_zero, int32_t* resource) {
  // format sits between the instance and the size pair, which is the difference from the list in
  // PPB_Graphics2D_Create. init_to_zero is an int32 flag, to match its letter i.
  return CallBrowser(channel, kBrowserImageDataCreate, instance, format,
                     size_bytes, size, init_to_zero, resource);
}

VeskSrpcError PpbRpcClient::PPB_ImageData_IsImageData(SrpcChannel* channel,
                                                      int32_t resource,
                                                      int32_t* success) {
  // A failed call leaves no browser answer in *success, so the returned error has to be tested
  // first.
  return CallBrowser(channel, kBrowserImageDataIsImageData, resource, success);
}

VeskSrpcError PpbRpcClient::PPB_ImageData_Describe(
    SrpcChannel* channel, int32_t resource, uint32_t* desc_bytes, char* desc,
    int32_t* shm_fd, int32_t* shm_size, int32_t* success) {
  // Once a reply has delivered a descriptor in *shm_fd, the caller must close it on every later
  // path, including those where it rejects the description or the size.
  return CallBrowser(channel, kBrowserImageDataDescribe, resource, desc_bytes,
                     desc, shm_fd, shm_size, success);
}

VeskSrpcError PpbRpcClient::PPB_Instance_GetWindowObject(SrpcChannel* channel,
                                                         int32_t instance,
                                                         uint32_t* window_bytes,
                                                         char* window) {
  // *window_bytes goes in as a capacity and comes back as a length, so one variable cannot serve
  // two calls without being set again.
  return CallBrowser(channel, kBrowserInstanceGetWindowObject, instance,
                     window_bytes, window);
}

VeskSrpcError PpbRpcClient::PPB_Instance_GetOwnerElementObject(
    SrpcChannel* channel, int32_t instance, uint32_t* owner_bytes,
    char* owner) {
  // This has the same argument shape as the window call, so the index alone decides which object
  // the browser returns.
  return CallBrowser(channel, kBrowserInstanceGetOwnerElementObject, instance,
                     owner_bytes, owner);
}

VeskSrpcError PpbRpcClient::PPB_Instance_BindGraphics(SrpcChannel* channel,
                                                      int32_t instance,
                                                      int32_t graphics_device,
                                                      int32_t* success) {
  // The instance comes first and the device second; the success flag is the browser's verdict on
  // the binding, apart from the returned error.
  return CallBrowser(channel, kBrowserInstanceBindGraphics, instance,
                     graphics_device, success);
}

VeskSrpcError PpbRpcClient::PPB_Instance_IsFullFrame(SrpcChannel* channel,
                                                     int32_t instance,
                                                     int32_t* is_full_frame) {
  // The flag comes back as an int32 to be tested against zero.
  return CallBrowser(channel, kBrowserInstanceIsFullFrame, instance,
                     is_full_frame);
}

VeskSrpcError PpbRpcClient::PPB_Instance_ExecuteScript(
    SrpcChannel* channel, int32_t instance, uint32_t script_bytes,
    const char* script, uint32_t exception_in_bytes, const char* exception_in,
    uint32_t* result_bytes, char* result, uint32_t* exception_bytes,
    char* exception) {
  // exception_in and exception are separate buffers: the first is sent, the second is filled. Both
  // *result_bytes and *exception_bytes need their capacities set before the call.
  return CallBrowser(channel, kBrowserInstanceExecuteScript, instance,
                     script_bytes, script, exception_in_bytes, exception_in,
                     result_bytes, result, exception_bytes, exception);
}

VeskSrpcError PpbRpcClient::PPB_Audio_Create(SrpcChannel* channel,
                                             int32_t instance, int32_t config,
                                             int32_t* resource) {
  // config is a resource id such as PPB_AudioConfig_CreateStereo16Bit returns, so the
  // configuration has to be created first.
  return CallBrowser(channel, kBrowserAudioCreate, instance, config, resource);
}

VeskSrpcError PpbRpcClient::PPB_Audio_IsAudio(SrpcChannel* channel,
                                              int32_t resource,
                                              int32_t* success) {
  return CallBrowser(channel, kBrowserAudioIsAudio, resource, success);
}

VeskSrpcError PpbRpcClient::PPB_Audio_GetCurrentConfig(SrpcChannel* channel,
                                                       int32_t resource,
                                                       int32_t* config) {
  // The id stored in *config can be passed on to the AudioConfig queries for rate and frame count.
  return CallBrowser(channel, kBrowserAudioGetCurrentConfig, resource, config);
}

VeskSrpcError PpbRpcClient::PPB_Audio_StopPlayback(SrpcChannel* channel,
                                                   int32_t resource,
                                                   int32_t* success) {
  // Stopping and starting have the same argument list, so naming the wrong index here would
  // compile and ask for the opposite action.
  return CallBrowser(channel, kBrowserAudioStopPlayback, resource, success);
}

VeskSrpcError PpbRpcClient::PPB_Audio_StartPlayback(SrpcChannel* channel,
                                                    int32_t resource,
                                                    int32_t* success) {
  // *success holds the browser's answer to the request; a successful call alone does not mean that
  // playback began.
  return CallBrowser(channel, kBrowserAudioStartPlayback, resource, success);
}

VeskSrpcError PpbRpcClient::PPB_AudioConfig_CreateStereo16Bit(
    SrpcChannel* channel, int32_t instance, int32_t sample_rate,
    int32_t sample_frame_count, int32_t* resource) {
  // The rate precedes the frame count, for example 44100 and then 4096. Exchanged, they would
  // still fit iii.
  return CallBrowser(channel, kBrowserAudioConfigCreateStereo16Bit, instance,
                     sample_rate, sample_frame_count, resource);
}

VeskSrpcError PpbRpcClient::PPB_AudioConfig_IsAudioConfig(SrpcChannel* channel,
                                                          int32_t resource,
                                                          int32_t* success) {
  return CallBrowser(channel, kBrowserAudioConfigIsAudioConfig, resource,
                     success);
}

VeskSrpcError PpbRpcClient::PPB_AudioConfig_RecommendSampleFrameCount(
    SrpcChannel* channel, int32_t request_sample_rate,
    int32_t request_sample_frame_count, int32_t* sample_frame_count) {
  // The inputs keep the order of the create routine, rate before frames, and the recommended count
  // can then be given to that routine as sample_frame_count.
  return CallBrowser(channel, kBrowserAudioConfigRecommendSampleFrameCount,
                     request_sample_rate, request_sample_frame_count,
                     sample_frame_count);
}

VeskSrpcError PpbRpcClient::PPB_AudioConfig_GetSampleRate(
    SrpcChannel* channel, int32_t resource, int32_t* sample_rate) {
  // No success flag accompanies the rate, so the returned error is the sole separate sign of
  // failure.
  return CallBrowser(channel, kBrowserAudioConfigGetSampleRate, resource,
                     sample_rate);
}

VeskSrpcError PpbRpcClient::PPB_AudioConfig_GetSampleFrameCount(
    SrpcChannel* channel, int32_t resource, int32_t* sample_frame_count) {
  // The letters equal those of the sample rate query; the index is what selects frames instead of
  // rate.
  return CallBrowser(channel, kBrowserAudioConfigGetSampleFrameCount, resource,
                     sample_frame_count);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_Create(SrpcChannel* channel,
                                                 int32_t instance,
                                                 int32_t* resource) {
  // The new id in *resource is what the other loader routines expect as loader.
  return CallBrowser(channel, kBrowserURLLoaderCreate, instance, resource);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_IsURLLoader(SrpcChannel* channel,
                                                      int32_t resource,
                                                      int32_t* is_url_loader) {
  return CallBrowser(channel, kBrowserURLLoaderIsURLLoader, resource,
                     is_url_loader);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_Open(SrpcChannel* channel,
                                               int32_t loader, int32_t request,
                                               int32_t callback_id,
                                               int32_t* pp_error) {
  // The order is loader, request, callback id. All three are plain int32, so passing the request
  // first would go unnoticed until the browser looks the ids up.
  return CallBrowser(channel, kBrowserURLLoaderOpen, loader, request,
                     callback_id, pp_error);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_FollowRedirect(SrpcChannel* channel,
                                                         int32_t loader,
                                                         int32_t callback_id,
                                                         int32_t* pp_error) {
  // No request id is passed, since the loader already stands for the request under way.
  return CallBrowser(channel, kBrowserURLLoaderFollowRedirect, loader,
                     callback_id, pp_error);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_GetUploadProgress(
    SrpcChannel* channel, int32_t loader, int64_t* bytes_sent,
    int64_t* total_bytes_to_be_sent, int32_t* success) {
  // The counters have to be int64_t variables, because the letter l stores eight bytes. A total of
  // 5,000,000,000 would not fit in an int32, whose maximum is 2,147,483,647.
  return CallBrowser(channel, kBrowserURLLoaderGetUploadProgress, loader,
                     bytes_sent, total_bytes_to_be_sent, success);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_GetDownloadProgress(
    SrpcChannel* channel, int32_t loader, int64_t* bytes_received,
    int64_t* total_bytes_to_be_received, int32_t* success) {
  // The received count comes before the expected total, and the success flag after both, exactly
  // as lli lays them out.
  return CallBrowser(channel, kBrowserURLLoaderGetDownloadProgress, loader,
                     bytes_received, total_bytes_to_be_received, success);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_GetResponseInfo(SrpcChannel* channel,
                                                          int32_t loader,
                                                          int32_t* response) {
  // The id in *response is the starting point for the URLResponseInfo routines.
  return CallBrowser(channel, kBrowserURLLoaderGetResponseInfo, loader,
                     response);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_ReadResponseBody(
    SrpcChannel* channel, int32_t loader, int32_t bytes_to_read,
    int32_t callback_id, uint32_t* buffer_bytes, char* buffer,
    int32_t* pp_error_or_bytes) {
  // bytes_to_read is the amount requested, while *buffer_bytes is the room in the local buffer.
  // Nothing here compares them, so a request for 4096 bytes should come with a capacity of at
  // least 4096.
  return CallBrowser(channel, kBrowserURLLoaderReadResponseBody, loader,
                     bytes_to_read, callback_id, buffer_bytes, buffer,
                     pp_error_or_bytes);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_FinishStreamingToFile(
    SrpcChannel* channel, int32_t loader, int32_t callback_id,
    int32_t* pp_error) {
  // Completion is tied to callback_id, as in the open and read calls; *pp_error is the immediate
  // code.
  return CallBrowser(channel, kBrowserURLLoaderFinishStreamingToFile, loader,
                     callback_id, pp_error);
}

VeskSrpcError PpbRpcClient::PPB_URLLoader_Close(SrpcChannel* channel,
                                                int32_t loader) {
  // The browser sends back no status of its own for a close, so there is no pointer to fill.
  return CallBrowser(channel, kBrowserURLLoaderClose, loader);
}

VeskSrpcError PpbRpcClient::PPB_URLRequestInfo_Create(SrpcChannel* channel,
                                                      int32_t instance,
                                                      int32_t* resource) {
  // The id received here is passed as request to the setters below and to PPB_URLLoader_Open.
  return CallBrowser(channel, kBrowserURLRequestInfoCreate, instance, resource);
}

VeskSrpcError PpbRpcClient::PPB_URLRequestInfo_IsURLRequestInfo(
    SrpcChannel* channel, int32_t resource, int32_t* success) {
  return CallBrowser(channel, kBrowserURLRequestInfoIsURLRequestInfo, resource,
                     success);
}

VeskSrpcError PpbRpcClient::PPB_URLRequestInfo_SetProperty(
    SrpcChannel* channel, int32_t request, int32_t property,
    uint32_t value_bytes, const char* value, int32_t* success) {
  // property picks what to set by number, and it must precede the count and bytes of the value.
  return CallBrowser(channel, kBrowserURLRequestInfoSetProperty, request,
                     property, value_bytes, value, success);
}

VeskSrpcError PpbRpcClient::PPB_URLRequestInfo_AppendDataToBody(
    SrpcChannel* channel, int32_t request, uint32_t data_bytes,
    const char* data, int32_t* success) {
  // The length is data_bytes alone; the data is not treated as text and may contain zero bytes.
  return CallBrowser(channel, kBrowserURLRequestInfoAppendDataToBody, request,
                     data_bytes, data, success);
}

VeskSrpcError PpbRpcClient::PPB_URLRequestInfo_AppendFileToBody(
    SrpcChannel* channel, int32_t request, int32_t file_ref,
    int64_t start_offset, int64_t number_of_bytes,
    double expected_last_modified_time, int32_t* success) {
  // The parameter types give the list two int64 values and a double, as lld demands. A plain int
  // passed straight to CallBrowser in one of those places would be read at the wrong width.
  return CallBrowser(channel, kBrowserURLRequestInfoAppendFileToBody, request,
                     file_ref, start_offset, number_of_bytes,
                     expected_last_modified_time, success);
}

VeskSrpcError PpbRpcClient::PPB_URLResponseInfo_IsURLResponseInfo(
    SrpcChannel* channel, int32_t resource, int32_t* success) {
  return CallBrowser(channel, kBrowserURLResponseInfoIsURLResponseInfo,
                     resource, success);
}

VeskSrpcError PpbRpcClient::PPB_URLResponseInfo_GetProperty(
    SrpcChannel* channel, int32_t response, int32_t property,
    uint32_t* value_bytes, char* value) {
  // Unlike the setter on the request side, this has no success flag: the bytes of the value and
  // the returned error are all there is.
  return CallBrowser(channel, kBrowserURLResponseInfoGetProperty, response,
                     property, value_bytes, value);
}

VeskSrpcError PpbRpcClient::PPB_URLResponseInfo_GetBodyAsFileRef(
    SrpcChannel* channel, int32_t response, int32_t* file_ref) {
  // *file_ref receives an id in the same int32 form that PPB_URLRequestInfo_AppendFileToBody takes
  // as file_ref.
  return CallBrowser(channel, kBrowserURLResponseInfoGetBodyAsFileRef, response,
                     file_ref);
}

// --- ObjectStubRpcClient ----------------------------------------------------

VeskSrpcError ObjectStubRpcClient::HasProperty(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
    const char* exception_in, int32_t* success, uint32_t* exception_bytes,
    char* exception) {
  // The flag comes before the outgoing exception pair, following iC. The caller has three things
  // to examine in turn: the returned error, the exception bytes and then *success.
  return CallBrowser(channel, kBrowserHasProperty, capability_bytes, capability,
                     name_bytes, name, exception_in_bytes, exception_in,
                     success, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::HasMethod(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
    const char* exception_in, int32_t* success, uint32_t* exception_bytes,
    char* exception) {
  // The list is the same as for HasProperty, so the index alone makes this a question about
  // methods.
  return CallBrowser(channel, kBrowserHasMethod, capability_bytes, capability,
                     name_bytes, name, exception_in_bytes, exception_in,
                     success, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::GetProperty(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
    const char* exception_in, uint32_t* value_bytes, char* value,
    uint32_t* exception_bytes, char* exception) {
  // A byte array takes the place of the success flag, which means two capacities to set before the
  // call: *value_bytes and *exception_bytes.
  return CallBrowser(channel, kBrowserGetProperty, capability_bytes, capability,
                     name_bytes, name, exception_in_bytes, exception_in,
                     value_bytes, value, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::GetAllPropertyNames(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t exception_in_bytes, const char* exception_in,
    int32_t* property_count, uint32_t* properties_bytes, char* properties,
    uint32_t* exception_bytes, char* exception) {
  // *property_count counts names and *properties_bytes counts bytes. Three names encoded in 60
  // bytes give 3 and 60, so neither can stand in for the other.
  return CallBrowser(channel, kBrowserGetAllPropertyNames, capability_bytes,
                     capability, exception_in_bytes, exception_in,
                     property_count, properties_bytes, properties,
                     exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::SetProperty(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, uint32_t value_bytes,
    const char* value, uint32_t exception_in_bytes, const char* exception_in,
    uint32_t* exception_bytes, char* exception) {
  // Here the value is an input, so its count goes by value; in GetProperty the count is a pointer.
  // With no success flag, a script failure can show itself in the exception bytes alone.
  return CallBrowser(channel, kBrowserSetProperty, capability_bytes, capability,
                     name_bytes, name, value_bytes, value, exception_in_bytes,
                     exception_in, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::RemoveProperty(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
    const char* exception_in, uint32_t* exception_bytes, char* exception) {
  // This is the list of SetProperty without the value pair.
  return CallBrowser(channel, kBrowserRemoveProperty, capability_bytes,
                     capability, name_bytes, name, exception_in_bytes,
                     exception_in, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::Call(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    uint32_t name_bytes, const char* name, int32_t argc, uint32_t argv_bytes,
    const char* argv, uint32_t exception_in_bytes, const char* exception_in,
    uint32_t* result_bytes, char* result, uint32_t* exception_bytes,
    char* exception) {
  // argc counts the arguments, while argv_bytes is the size of their joint encoding: two arguments
  // encoded in 32 bytes give 2 and 32. The name pair stands before argc.
  return CallBrowser(channel, kBrowserCall, capability_bytes, capability,
                     name_bytes, name, argc, argv_bytes, argv,
                     exception_in_bytes, exception_in, result_bytes, result,
                     exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::Construct(
    SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
    int32_t argc, uint32_t argv_bytes, const char* argv,
    uint32_t exception_in_bytes, const char* exception_in,
    uint32_t* result_bytes, char* result, uint32_t* exception_bytes,
    char* exception) {
  // The list matches that of Call minus the name pair, since the object itself is what gets
  // constructed.
  return CallBrowser(channel, kBrowserConstruct, capability_bytes, capability,
                     argc, argv_bytes, argv, exception_in_bytes, exception_in,
                     result_bytes, result, exception_bytes, exception);
}

VeskSrpcError ObjectStubRpcClient::Deallocate(SrpcChannel* channel,
                                              uint32_t capability_bytes,
                                              const char* capability) {
  // capability_bytes must be 16 for an ObjectRef. No exception buffers are passed, so a script
  // exception cannot be reported from here.
  return CallBrowser(channel, kBrowserDeallocate, capability_bytes, capability);
}

}  // namespace vesk

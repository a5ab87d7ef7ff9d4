// Client routines for the 60 browser methods that the module may call, and
// the list of their signatures (what a browser must offer in its service).
//
// Each routine is one CallBySignature on |channel| with the method's
// signature and the arguments unchanged: inputs by value (byte arrays as
// count and pointer, strings as text), outputs by pointer (scalars as
// pointers; byte arrays as a pointer to the count, holding the capacity on
// entry and the number received on return, then the caller's buffer). Each
// returns the VeskSrpcError of the call unchanged and adds no checks: a
// channel whose client service lacks the exact signature answers
// SRPC_APP_ERROR without sending anything. Nothing here knows what the
// bytes mean; resources, instances and callback ids are plain int32 values.
#ifndef SRPC_BROWSER_METHODS_H_
#define SRPC_BROWSER_METHODS_H_

#include <cstdint>
#include <iterator>

#include "srpc/method_list.h"
#include "srpc/srpc_channel.h"

namespace vesk {

// Every browser method the module may call: X(enum name, exact signature),
// in the order of the browser's service (rpc number = index + 1). The only
// place where these methods and their signatures are written.
#define VESK_BROWSER_METHODS(X)                                                \
  X(kBrowserURLResponseInfoGetBodyAsFileRef,                                   \
    "PPB_URLResponseInfo_GetBodyAsFileRef:i:i")                                \
  X(kBrowserURLResponseInfoGetProperty,                                        \
    "PPB_URLResponseInfo_GetProperty:ii:C")                                    \
  X(kBrowserURLResponseInfoIsURLResponseInfo,                                  \
    "PPB_URLResponseInfo_IsURLResponseInfo:i:i")                               \
  X(kBrowserURLRequestInfoAppendFileToBody,                                    \
    "PPB_URLRequestInfo_AppendFileToBody:iilld:i")                             \
  X(kBrowserURLRequestInfoAppendDataToBody,                                    \
    "PPB_URLRequestInfo_AppendDataToBody:iC:i")                                \
  X(kBrowserURLRequestInfoSetProperty, "PPB_URLRequestInfo_SetProperty:iiC:i") \
  X(kBrowserURLRequestInfoIsURLRequestInfo,                                    \
    "PPB_URLRequestInfo_IsURLRequestInfo:i:i")                                 \
  X(kBrowserURLRequestInfoCreate, "PPB_URLRequestInfo_Create:i:i")             \
  X(kBrowserURLLoaderClose, "PPB_URLLoader_Close:i:")                          \
  X(kBrowserURLLoaderFinishStreamingToFile,                                    \
    "PPB_URLLoader_FinishStreamingToFile:ii:i")                                \
  X(kBrowserURLLoaderReadResponseBody,                                         \
    "PPB_URLLoader_ReadResponseBody:iii:Ci")                                   \
  X(kBrowserURLLoaderGetResponseInfo, "PPB_URLLoader_GetResponseInfo:i:i")     \
  X(kBrowserURLLoaderGetDownloadProgress,                                      \
    "PPB_URLLoader_GetDownloadProgress:i:lli")                                 \
  X(kBrowserURLLoaderGetUploadProgress,                                        \
    "PPB_URLLoader_GetUploadProgress:i:lli")                                   \
  X(kBrowserURLLoaderFollowRedirect, "PPB_URLLoader_FollowRedirect:ii:i")      \
  X(kBrowserURLLoaderOpen, "PPB_URLLoader_Open:iii:i")                         \
  X(kBrowserURLLoaderIsURLLoader, "PPB_URLLoader_IsURLLoader:i:i")             \
  X(kBrowserURLLoaderCreate, "PPB_URLLoader_Create:i:i")                       \
  X(kBrowserInstanceExecuteScript, "PPB_Instance_ExecuteScript:iCC:CC")        \
  X(kBrowserInstanceIsFullFrame, "PPB_Instance_IsFullFrame:i:i")               \
  X(kBrowserInstanceBindGraphics, "PPB_Instance_BindGraphics:ii:i")            \
  X(kBrowserInstanceGetOwnerElementObject,                                     \
    "PPB_Instance_GetOwnerElementObject:i:C")                                  \
  X(kBrowserInstanceGetWindowObject, "PPB_Instance_GetWindowObject:i:C")       \
  X(kBrowserImageDataDescribe, "PPB_ImageData_Describe:i:Chii")                \
  X(kBrowserImageDataIsImageData, "PPB_ImageData_IsImageData:i:i")             \
  X(kBrowserImageDataCreate, "PPB_ImageData_Create:iiCi:i")                    \
  X(kBrowserImageDataIsImageDataFormatSupported,                               \
    "PPB_ImageData_IsImageDataFormatSupported:i:i")                            \
  X(kBrowserImageDataGetNativeImageDataFormat,                                 \
    "PPB_ImageData_GetNativeImageDataFormat::i")                               \
  X(kBrowserGraphics2DFlush, "PPB_Graphics2D_Flush:ii:i")                      \
  X(kBrowserGraphics2DReplaceContents, "PPB_Graphics2D_ReplaceContents:ii:")   \
  X(kBrowserGraphics2DScroll, "PPB_Graphics2D_Scroll:iCC:")                    \
  X(kBrowserGraphics2DPaintImageData, "PPB_Graphics2D_PaintImageData:iiCC:")   \
  X(kBrowserGraphics2DDescribe, "PPB_Graphics2D_Describe:i:Cii")               \
  X(kBrowserGraphics2DIsGraphics2D, "PPB_Graphics2D_IsGraphics2D:i:i")         \
  X(kBrowserGraphics2DCreate, "PPB_Graphics2D_Create:iCi:i")                   \
  X(kBrowserCoreCallOnMainThread, "PPB_Core_CallOnMainThread:iii:")            \
  X(kBrowserCoreGetTime, "PPB_Core_GetTime::d")                                \
  X(kBrowserReleaseResourceMultipleTimes, "ReleaseResourceMultipleTimes:ii:")  \
  X(kBrowserCoreReleaseResource, "PPB_Core_ReleaseResource:i:")                \
  X(kBrowserCoreAddRefResource, "PPB_Core_AddRefResource:i:")                  \
  X(kBrowserAudioConfigGetSampleFrameCount,                                    \
    "PPB_AudioConfig_GetSampleFrameCount:i:i")                                 \
  X(kBrowserAudioConfigGetSampleRate, "PPB_AudioConfig_GetSampleRate:i:i")     \
  X(kBrowserAudioConfigRecommendSampleFrameCount,                              \
    "PPB_AudioConfig_RecommendSampleFrameCount:ii:i")                          \
  X(kBrowserAudioConfigIsAudioConfig, "PPB_AudioConfig_IsAudioConfig:i:i")     \
  X(kBrowserAudioConfigCreateStereo16Bit,                                      \
    "PPB_AudioConfig_CreateStereo16Bit:iii:i")                                 \
  X(kBrowserAudioStartPlayback, "PPB_Audio_StartPlayback:i:i")                 \
  X(kBrowserAudioStopPlayback, "PPB_Audio_StopPlayback:i:i")                   \
  X(kBrowserAudioGetCurrentConfig, "PPB_Audio_GetCurrentConfig:i:i")           \
  X(kBrowserAudioIsAudio, "PPB_Audio_IsAudio:i:i")                             \
  X(kBrowserAudioCreate, "PPB_Audio_Create:ii:i")                              \
  X(kBrowserGetInterface, "PPB_GetInterface:s:i")                              \
  X(kBrowserDeallocate, "Deallocate:C:")                                       \
  X(kBrowserConstruct, "Construct:CiCC:CC")                                    \
  X(kBrowserCall, "Call:CCiCC:CC")                                             \
  X(kBrowserRemoveProperty, "RemoveProperty:CCC:C")                            \
  X(kBrowserSetProperty, "SetProperty:CCCC:C")                                 \
  X(kBrowserGetAllPropertyNames, "GetAllPropertyNames:CC:iCC")                 \
  X(kBrowserGetProperty, "GetProperty:CCC:CC")                                 \
  X(kBrowserHasMethod, "HasMethod:CCC:iC")                                     \
  X(kBrowserHasProperty, "HasProperty:CCC:iC")

// Indices of kBrowserMethodSignatures, one per browser method.
enum BrowserMethod : uint32_t { VESK_BROWSER_METHODS(VESK_METHOD_ENUMERATOR) };

// Every browser method's signature, indexed by BrowserMethod.
inline constexpr const char* kBrowserMethodSignatures[] = {
    VESK_BROWSER_METHODS(VESK_METHOD_SIGNATURE)};

// The count comes from the signature table, which expands the same list as the enum, so a new
// entry in the list changes the enumerators, the table and this number together. Valid indices run
// from 0 to kBrowserMethodCount - 1. As the rpc number is the index plus one, the first entry,
// kBrowserURLResponseInfoGetBodyAsFileRef, has index 0 and rpc number 1, and the last,
// kBrowserHasProperty, has index 59 and rpc number 60.
constexpr uint32_t kBrowserMethodCount = std::size(kBrowserMethodSignatures);
// Adding or dropping a list entry stops the build here until the number is changed too, so the
// size of the service can't change by accident. Only the count is compared: swapping two entries
// or editing a signature still compiles. Order matters as much as the count, because an entry
// inserted in the middle moves every later method up by one index, and so by one rpc number.
static_assert(kBrowserMethodCount == 60, "the browser offers 60 methods");

// The signature of |method|.
constexpr const char* BrowserMethodSignature(BrowserMethod method) {
  // A plain table lookup, so |method| must be one of the enumerators; an integer cast to
  // BrowserMethod has to be below kBrowserMethodCount first. For example, kBrowserURLLoaderClose
  // is the ninth entry, so it has index 8 and yields "PPB_URLLoader_Close:i:". The result points
  // to a string literal: it stays valid for the whole run and the caller must not free it. Being
  // constexpr, the lookup can also be used in compile-time checks, where an index outside the
  // table is a compile error.
  return kBrowserMethodSignatures[method];
}

// The browser interfaces' methods (everything except the object methods).
class PpbRpcClient {
 public:
  // "PPB_GetInterface:s:i"
  static VeskSrpcError PPB_GetInterface(SrpcChannel* channel,
                                        const char* interface_name,
                                        int32_t* exports_interface_named);

  // --- Core ---
  // "PPB_Core_AddRefResource:i:"
  static VeskSrpcError PPB_Core_AddRefResource(SrpcChannel* channel,
                                               int32_t resource);
  // "PPB_Core_ReleaseResource:i:"
  static VeskSrpcError PPB_Core_ReleaseResource(SrpcChannel* channel,
                                                int32_t resource);
  // "ReleaseResourceMultipleTimes:ii:"
  static VeskSrpcError ReleaseResourceMultipleTimes(SrpcChannel* channel,
                                                    int32_t resource,
                                                    int32_t count);
  // "PPB_Core_GetTime::d"
  static VeskSrpcError PPB_Core_GetTime(SrpcChannel* channel, double* time);
  // "PPB_Core_CallOnMainThread:iii:"
  static VeskSrpcError PPB_Core_CallOnMainThread(SrpcChannel* channel,
                                                 int32_t delay_in_milliseconds,
                                                 int32_t callback_id,
                                                 int32_t result);

  // --- Graphics2D ---
  // "PPB_Graphics2D_Create:iCi:i"; |size| is a PP_Size (8 bytes).
  static VeskSrpcError PPB_Graphics2D_Create(
      SrpcChannel* channel, int32_t instance, uint32_t size_bytes,
      const char* size, int32_t is_always_opaque, int32_t* resource);
  // "PPB_Graphics2D_IsGraphics2D:i:i"
  static VeskSrpcError PPB_Graphics2D_IsGraphics2D(SrpcChannel* channel,
                                                   int32_t resource,
                                                   int32_t* success);
  // "PPB_Graphics2D_Describe:i:Cii"; |size| receives a PP_Size.
  static VeskSrpcError PPB_Graphics2D_Describe(SrpcChannel* channel,
                                               int32_t graphics_2d,
                                               uint32_t* size_bytes, char* size,
                                               int32_t* is_always_opaque,
                                               int32_t* success);
  // "PPB_Graphics2D_PaintImageData:iiCC:"; |top_left| is a PP_Point,
  // |src_rect| a PP_Rect or 0 bytes.
  static VeskSrpcError PPB_Graphics2D_PaintImageData(
      SrpcChannel* channel, int32_t graphics_2d, int32_t image,
      uint32_t top_left_bytes, const char* top_left, uint32_t src_rect_bytes,
      const char* src_rect);
  // "PPB_Graphics2D_Scroll:iCC:"; |clip_rect| is a PP_Rect or 0 bytes,
  // |amount| a PP_Point.
  static VeskSrpcError PPB_Graphics2D_Scroll(
      SrpcChannel* channel, int32_t graphics_2d, uint32_t clip_rect_bytes,
      const char* clip_rect, uint32_t amount_bytes, const char* amount);
  // "PPB_Graphics2D_ReplaceContents:ii:"
  static VeskSrpcError PPB_Graphics2D_ReplaceContents(SrpcChannel* channel,
                                                      int32_t graphics_2d,
                                                      int32_t image);
  // "PPB_Graphics2D_Flush:ii:i"
  static VeskSrpcError PPB_Graphics2D_Flush(SrpcChannel* channel,
                                            int32_t graphics_2d,
                                            int32_t callback_id,
                                            int32_t* pp_error);

  // --- ImageData ---
  // "PPB_ImageData_GetNativeImageDataFormat::i"
  static VeskSrpcError PPB_ImageData_GetNativeImageDataFormat(
      SrpcChannel* channel, int32_t* format);
  // "PPB_ImageData_IsImageDataFormatSupported:i:i"
  static VeskSrpcError PPB_ImageData_IsImageDataFormatSupported(
      SrpcChannel* channel, int32_t format, int32_t* success);
  // "PPB_ImageData_Create:iiCi:i"; |size| is a PP_Size (8 bytes).
  static VeskSrpcError PPB_ImageData_Create(SrpcChannel* channel,
                                            int32_t instance, int32_t format,
                                            uint32_t size_bytes,
                                            const char* size,
                                            int32_t init_to_zero,
                                            int32_t* resource);
  // "PPB_ImageData_IsImageData:i:i"
  static VeskSrpcError PPB_ImageData_IsImageData(SrpcChannel* channel,
                                                 int32_t resource,
                                                 int32_t* success);
  // "PPB_ImageData_Describe:i:Chii"; |desc| receives a PP_ImageDataDesc
  // (16 bytes); |shm_fd| a descriptor that the caller then owns.
  static VeskSrpcError PPB_ImageData_Describe(
      SrpcChannel* channel, int32_t resource, uint32_t* desc_bytes, char* desc,
      int32_t* shm_fd, int32_t* shm_size, int32_t* success);

  // --- Instance ---
  // "PPB_Instance_GetWindowObject:i:C"; |window| receives an encoded var.
  static VeskSrpcError PPB_Instance_GetWindowObject(SrpcChannel* channel,
                                                    int32_t instance,
                                                    uint32_t* window_bytes,
                                                    char* window);
  // "PPB_Instance_GetOwnerElementObject:i:C"
  static VeskSrpcError PPB_Instance_GetOwnerElementObject(SrpcChannel* channel,
                                                          int32_t instance,
                                                          uint32_t* owner_bytes,
                                                          char* owner);
  // "PPB_Instance_BindGraphics:ii:i"
  static VeskSrpcError PPB_Instance_BindGraphics(SrpcChannel* channel,
                                                 int32_t instance,
                                                 int32_t graphics_device,
                                                 int32_t* success);
  // "PPB_Instance_IsFullFrame:i:i"
  static VeskSrpcError PPB_Instance_IsFullFrame(SrpcChannel* channel,
                                                int32_t instance,
                                                int32_t* is_full_frame);
  // "PPB_Instance_ExecuteScript:iCC:CC"
  static VeskSrpcError PPB_Instance_ExecuteScript(
      SrpcChannel* channel, int32_t instance, uint32_t script_bytes,
      const char* script, uint32_t exception_in_bytes, const char* exception_in,
      uint32_t* result_bytes, char* result, uint32_t* exception_bytes,
      char* exception);

  // --- Audio ---
  // "PPB_Audio_Create:ii:i"
  static VeskSrpcError PPB_Audio_Create(SrpcChannel* channel, int32_t instance,
                                        int32_t config, int32_t* resource);
  // "PPB_Audio_IsAudio:i:i"
  static VeskSrpcError PPB_Audio_IsAudio(SrpcChannel* channel, int32_t resource,
                                         int32_t* success);
  // "PPB_Audio_GetCurrentConfig:i:i"
  static VeskSrpcError PPB_Audio_GetCurrentConfig(SrpcChannel* channel,
                                                  int32_t resource,
                                                  int32_t* config);
  // "PPB_Audio_StopPlayback:i:i"
  static VeskSrpcError PPB_Audio_StopPlayback(SrpcChannel* channel,
                                              int32_t resource,
                                              int32_t* success);
  // "PPB_Audio_StartPlayback:i:i"
  static VeskSrpcError PPB_Audio_StartPlayback(SrpcChannel* channel,
                                               int32_t resource,
                                               int32_t* success);

  // --- AudioConfig ---
  // "PPB_AudioConfig_CreateStereo16Bit:iii:i"
  static VeskSrpcError PPB_AudioConfig_CreateStereo16Bit(
      SrpcChannel* channel, int32_t instance, int32_t sample_rate,
      int32_t sample_frame_count, int32_t* resource);
  // "PPB_AudioConfig_IsAudioConfig:i:i"
  static VeskSrpcError PPB_AudioConfig_IsAudioConfig(SrpcChannel* channel,
                                                     int32_t resource,
                                                     int32_t* success);
  // "PPB_AudioConfig_RecommendSampleFrameCount:ii:i"
  static VeskSrpcError PPB_AudioConfig_RecommendSampleFrameCount(
      SrpcChannel* channel, int32_t request_sample_rate,
      int32_t request_sample_frame_count, int32_t* sample_frame_count);
  // "PPB_AudioConfig_GetSampleRate:i:i"
  static VeskSrpcError PPB_AudioConfig_GetSampleRate(SrpcChannel* channel,
                                                     int32_t resource,
                                                     int32_t* sample_rate);
  // "PPB_AudioConfig_GetSampleFrameCount:i:i"
  static VeskSrpcError PPB_AudioConfig_GetSampleFrameCount(
      SrpcChannel* channel, int32_t resource, int32_t* sample_frame_count);

  // --- URLLoader ---
  // "PPB_URLLoader_Create:i:i"
  static VeskSrpcError PPB_URLLoader_Create(SrpcChannel* channel,
                                            int32_t instance,
                                            int32_t* resource);
  // "PPB_URLLoader_IsURLLoader:i:i"
  static VeskSrpcError PPB_URLLoader_IsURLLoader(SrpcChannel* channel,
                                                 int32_t resource,
                                                 int32_t* is_url_loader);
  // "PPB_URLLoader_Open:iii:i"
  static VeskSrpcError PPB_URLLoader_Open(SrpcChannel* channel, int32_t loader,
                                          int32_t request, int32_t callback_id,
                                          int32_t* pp_error);
  // "PPB_URLLoader_FollowRedirect:ii:i"
  static VeskSrpcError PPB_URLLoader_FollowRedirect(SrpcChannel* channel,
                                                    int32_t loader,
                                                    int32_t callback_id,
                                                    int32_t* pp_error);
  // "PPB_URLLoader_GetUploadProgress:i:lli"
  static VeskSrpcError PPB_URLLoader_GetUploadProgress(
      SrpcChannel* channel, int32_t loader, int64_t* bytes_sent,
      int64_t* total_bytes_to_be_sent, int32_t* success);
  // "PPB_URLLoader_GetDownloadProgress:i:lli"
  static VeskSrpcError PPB_URLLoader_GetDownloadProgress(
      SrpcChannel* channel, int32_t loader, int64_t* bytes_received,
      int64_t* total_bytes_to_be_received, int32_t* success);
  // "PPB_URLLoader_GetResponseInfo:i:i"
  static VeskSrpcError PPB_URLLoader_GetResponseInfo(SrpcChannel* channel,
                                                     int32_t loader,
                                                     int32_t* response);
  // "PPB_URLLoader_ReadResponseBody:iii:Ci"
  static VeskSrpcError PPB_URLLoader_ReadResponseBody(
      SrpcChannel* channel, int32_t loader, int32_t bytes_to_read,
      int32_t callback_id, uint32_t* buffer_bytes, char* buffer,
      int32_t* pp_error_or_bytes);
  // "PPB_URLLoader_FinishStreamingToFile:ii:i"
  static VeskSrpcError PPB_URLLoader_FinishStreamingToFile(SrpcChannel* channel,
                                                           int32_t loader,
                                                           int32_t callback_id,
                                                           int32_t* pp_error);
  // "PPB_URLLoader_Close:i:"
  static VeskSrpcError PPB_URLLoader_Close(SrpcChannel* channel,
                                           int32_t loader);

  // --- URLRequestInfo ---
  // "PPB_URLRequestInfo_Create:i:i"
  static VeskSrpcError PPB_URLRequestInfo_Create(SrpcChannel* channel,
                                                 int32_t instance,
                                                 int32_t* resource);
  // "PPB_URLRequestInfo_IsURLRequestInfo:i:i"
  static VeskSrpcError PPB_URLRequestInfo_IsURLRequestInfo(SrpcChannel* channel,
                                                           int32_t resource,
                                                           int32_t* success);
  // "PPB_URLRequestInfo_SetProperty:iiC:i"
  static VeskSrpcError PPB_URLRequestInfo_SetProperty(
      SrpcChannel* channel, int32_t request, int32_t property,
      uint32_t value_bytes, const char* value, int32_t* success);
  // "PPB_URLRequestInfo_AppendDataToBody:iC:i"
  static VeskSrpcError PPB_URLRequestInfo_AppendDataToBody(SrpcChannel* channel,
                                                           int32_t request,
                                                           uint32_t data_bytes,
                                                           const char* data,
                                                           int32_t* success);
  // "PPB_URLRequestInfo_AppendFileToBody:iilld:i"
  static VeskSrpcError PPB_URLRequestInfo_AppendFileToBody(
      SrpcChannel* channel, int32_t request, int32_t file_ref,
      int64_t start_offset, int64_t number_of_bytes,
      double expected_last_modified_time, int32_t* success);

  // --- URLResponseInfo ---
  // "PPB_URLResponseInfo_IsURLResponseInfo:i:i"
  static VeskSrpcError PPB_URLResponseInfo_IsURLResponseInfo(
      SrpcChannel* channel, int32_t resource, int32_t* success);
  // "PPB_URLResponseInfo_GetProperty:ii:C"
  static VeskSrpcError PPB_URLResponseInfo_GetProperty(SrpcChannel* channel,
                                                       int32_t response,
                                                       int32_t property,
                                                       uint32_t* value_bytes,
                                                       char* value);
  // "PPB_URLResponseInfo_GetBodyAsFileRef:i:i"
  static VeskSrpcError PPB_URLResponseInfo_GetBodyAsFileRef(
      SrpcChannel* channel, int32_t response, int32_t* file_ref);
};

// The nine script-object methods, served by whichever side owns the object.
// |capability| is the 16-byte ObjectRef; the other byte arrays hold encoded
// vars.
class ObjectStubRpcClient {
 public:
  // "HasProperty:CCC:iC"
  static VeskSrpcError HasProperty(SrpcChannel* channel,
                                   uint32_t capability_bytes,
                                   const char* capability, uint32_t name_bytes,
                                   const char* name,
                                   uint32_t exception_in_bytes,
                                   const char* exception_in, int32_t* success,
                                   uint32_t* exception_bytes, char* exception);
  // "HasMethod:CCC:iC"
  static VeskSrpcError HasMethod(SrpcChannel* channel,
                                 uint32_t capability_bytes,
                                 const char* capability, uint32_t name_bytes,
                                 const char* name, uint32_t exception_in_bytes,
                                 const char* exception_in, int32_t* success,
                                 uint32_t* exception_bytes, char* exception);
  // "GetProperty:CCC:CC"
  static VeskSrpcError GetProperty(
      SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
      uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
      const char* exception_in, uint32_t* value_bytes, char* value,
      uint32_t* exception_bytes, char* exception);
  // "GetAllPropertyNames:CC:iCC"
  static VeskSrpcError GetAllPropertyNames(
      SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
      uint32_t exception_in_bytes, const char* exception_in,
      int32_t* property_count, uint32_t* properties_bytes, char* properties,
      uint32_t* exception_bytes, char* exception);
  // "SetProperty:CCCC:C"
  static VeskSrpcError SetProperty(
      SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
      uint32_t name_bytes, const char* name, uint32_t value_bytes,
      const char* value, uint32_t exception_in_bytes, const char* exception_in,
      uint32_t* exception_bytes, char* exception);
  // "RemoveProperty:CCC:C"
  static VeskSrpcError RemoveProperty(
      SrpcChannel* channel, uint32_t capability_bytes, const char* capability,
      uint32_t name_bytes, const char* name, uint32_t exception_in_bytes,
      const char* exception_in, uint32_t* exception_bytes, char* exception);
  // "Call:CCiCC:CC"
  static VeskSrpcError Call(SrpcChannel* channel, uint32_t capability_bytes,
                            const char* capability, uint32_t name_bytes,
                            const char* name, int32_t argc, uint32_t argv_bytes,
                            const char* argv, uint32_t exception_in_bytes,
                            const char* exception_in, uint32_t* result_bytes,
                            char* result, uint32_t* exception_bytes,
                            char* exception);
  // "Construct:CiCC:CC"
  static VeskSrpcError Construct(SrpcChannel* channel,
                                 uint32_t capability_bytes,
                                 const char* capability, int32_t argc,
                                 uint32_t argv_bytes, const char* argv,
                                 uint32_t exception_in_bytes,
                                 const char* exception_in,
                                 uint32_t* result_bytes, char* result,
                                 uint32_t* exception_bytes, char* exception);
  // "Deallocate:C:"
  static VeskSrpcError Deallocate(SrpcChannel* channel,
                                  uint32_t capability_bytes,
                                  const char* capability);
};

}  // namespace vesk

#endif  // SRPC_BROWSER_METHODS_H_

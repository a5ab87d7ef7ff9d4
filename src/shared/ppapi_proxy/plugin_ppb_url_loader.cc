// "PPB_URLLoader;0.1" over the main channel. The asynchronous operations
// register their completion callback before the browser call and pass its
// id; uploads, progress, redirects and closing are not served and end the
// module.
#include "src/shared/ppapi_proxy/plugin_ppb_url_loader.h"

#include <cstring>
#include <memory>
#include <new>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/callback_registry.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

constexpr const char* kProxySourceFile = kPluginPpbUrlLoaderFile;

// After a failed browser call the browser never learnt the id, so the
// callback can never run; it is dropped rather than kept for the life of
// the process.
int32_t DropCallback(int32_t callback_id) {
  CallbackRegistry::Get()->Take(callback_id);
  return PP_ERROR_FAILED;
}

PP_Resource Create(PP_Instance instance) {
  ProxyTrace("PPB_URLLoader::Create: instance=%x\n", instance);
  PP_Resource loader = kInvalidResource;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLLoader_Create(MainChannel(), instance,
                                                      &loader);
  }
  ProxyTrace("PPB_URLLoader::Create: %s\n", vesk::VeskSrpcErrorString(result));
  return result == vesk::SRPC_OK ? loader : kInvalidResource;
}

PP_Bool IsURLLoader(PP_Resource resource) {
  ProxyTrace("PPB_URLLoader::IsURLLoader: resource=%x\n", resource);
  int32_t is_url_loader = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLLoader_IsURLLoader(
        MainChannel(), resource, &is_url_loader);
  }
  ProxyTrace("PPB_URLLoader::IsURLLoader: %s\n",
             vesk::VeskSrpcErrorString(result));
  return (result == vesk::SRPC_OK && is_url_loader != 0) ? PP_TRUE : PP_FALSE;
}

int32_t Open(PP_Resource loader, PP_Resource request,
             PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::Open: loader=%x\n", loader);
  const int32_t callback_id = CallbackRegistry::Get()->Register(callback);
  // Offered only with a completion callback.
  if (callback_id == 0) return PP_ERROR_BADARGUMENT;
  int32_t pp_error = PP_ERROR_FAILED;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLLoader_Open(
        MainChannel(), loader, request, callback_id, &pp_error);
  }
  ProxyTrace("PPB_URLLoader::Open: %s\n", vesk::VeskSrpcErrorString(result));
  if (result != vesk::SRPC_OK) return DropCallback(callback_id);
  return pp_error;
}

int32_t FollowRedirect(PP_Resource loader, PP_CompletionCallback /*callback*/) {
  ProxyTrace("PPB_URLLoader::FollowRedirect: loader=%x\n", loader);
  UNTESTED_PATH();
}

PP_Bool GetUploadProgress(PP_Resource loader, int64_t* /*bytes_sent*/,
                          int64_t* /*total_bytes_to_be_sent*/) {
  ProxyTrace("PPB_URLLoader::GetUploadProgress: loader=%x\n", loader);
  UNTESTED_PATH();
}

PP_Bool GetDownloadProgress(PP_Resource loader, int64_t* /*bytes_received*/,
                            int64_t* /*total_bytes_to_be_received*/) {
  ProxyTrace("PPB_URLLoader::GetDownloadProgress: loader=%x\n", loader);
  UNTESTED_PATH();
}

PP_Resource GetResponseInfo(PP_Resource loader) {
  ProxyTrace("PPB_URLLoader::GetResponseInfo: loader=%x\n", loader);
  PP_Resource response = kInvalidResource;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_URLLoader_GetResponseInfo(
          MainChannel(), loader, &response) != vesk::SRPC_OK) {
    return kInvalidResource;
  }
  return response;
}

int32_t ReadResponseBody(PP_Resource loader, void* buffer,
                         int32_t bytes_to_read,
                         PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::ReadResponseBody: loader=%x\n", loader);
  char* read_buffer = static_cast<char*>(buffer);
  // Nothing may be written where there is no buffer.
  const int32_t capacity =
      (bytes_to_read < 0 || read_buffer == nullptr) ? 0 : bytes_to_read;
  const int32_t callback_id = CallbackRegistry::Get()->Register(
      callback, read_buffer, static_cast<uint32_t>(capacity));
  if (callback_id == 0) return PP_ERROR_BADARGUMENT;
  // A response carries its output bytes whatever its result, so they land
  // in a scratch buffer first: the caller's buffer changes only when the
  // call succeeds.
  std::unique_ptr<char[]> received(
      new (std::nothrow) char[static_cast<size_t>(capacity) + 1]);
  if (received == nullptr) return DropCallback(callback_id);
  uint32_t received_bytes = static_cast<uint32_t>(capacity);
  int32_t answer = PP_ERROR_FAILED;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_URLLoader_ReadResponseBody(
        MainChannel(), loader, capacity, callback_id, &received_bytes,
        received.get(), &answer);
  }
  ProxyTrace("PPB_URLLoader::ReadResponseBody: %s\n",
             vesk::VeskSrpcErrorString(result));
  if (result != vesk::SRPC_OK) return DropCallback(callback_id);
  // A byte count answered at once must be covered by the bytes that came
  // with it, since module code reads that many from its buffer.
  if (received_bytes > static_cast<uint32_t>(capacity) ||
      (answer > 0 && static_cast<uint32_t>(answer) > received_bytes)) {
    return DropCallback(callback_id);
  }
  if (received_bytes != 0) {
    std::memcpy(read_buffer, received.get(), received_bytes);
  }
  return answer;
}

int32_t FinishStreamingToFile(PP_Resource loader,
                              PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::FinishStreamingToFile: loader=%x\n", loader);
  const int32_t callback_id = CallbackRegistry::Get()->Register(callback);
  if (callback_id == 0) return PP_ERROR_BADARGUMENT;
  int32_t pp_error = PP_ERROR_FAILED;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_URLLoader_FinishStreamingToFile(
          MainChannel(), loader, callback_id, &pp_error) != vesk::SRPC_OK) {
    return DropCallback(callback_id);
  }
  return pp_error;
}

void Close(PP_Resource loader) {
  ProxyTrace("PPB_URLLoader::Close: loader=%x\n", loader);
  UNTESTED_PATH();
}

const PPB_URLLoader kURLLoaderInterface = {
    Create,          IsURLLoader,       Open,
    FollowRedirect,  GetUploadProgress, GetDownloadProgress,
    GetResponseInfo, ReadResponseBody,  FinishStreamingToFile,
    Close,
};

}  // namespace

const PPB_URLLoader* PluginURLLoader::GetInterface() {
  return &kURLLoaderInterface;
}

}  // namespace ppapi_proxy

// "PPB_URLLoader;0.1" without URL loading: failure values and path markers.
#include "src/shared/ppapi_proxy/plugin_ppb_url_loader.h"

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

constexpr const char* kProxySourceFile = kPluginPpbUrlLoaderFile;

// Asynchronous operations are offered only with a completion callback; with
// one they fail, since loading is not offered.
int32_t AsyncFailure(const PP_CompletionCallback& callback) {
  return callback.func == nullptr ? PP_ERROR_BADARGUMENT : PP_ERROR_FAILED;
}

PP_Resource Create(PP_Instance instance) {
  ProxyTrace("PPB_URLLoader::Create: instance=%x\n", instance);
  return kInvalidResource;
}

PP_Bool IsURLLoader(PP_Resource resource) {
  ProxyTrace("PPB_URLLoader::IsURLLoader: resource=%x\n", resource);
  return PP_FALSE;
}

int32_t Open(PP_Resource loader, PP_Resource /*request*/,
             PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::Open: loader=%x\n", loader);
  return AsyncFailure(callback);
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
  return kInvalidResource;
}

int32_t ReadResponseBody(PP_Resource loader, void* /*buffer*/,
                         int32_t /*bytes_to_read*/,
                         PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::ReadResponseBody: loader=%x\n", loader);
  return AsyncFailure(callback);
}

int32_t FinishStreamingToFile(PP_Resource loader,
                              PP_CompletionCallback callback) {
  ProxyTrace("PPB_URLLoader::FinishStreamingToFile: loader=%x\n", loader);
  return AsyncFailure(callback);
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

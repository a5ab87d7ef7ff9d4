// pp::URLLoader: forwards to the browser's "PPB_URLLoader;0.1".
#include "ppapi/cpp/url_loader.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"
#include "ppapi/cpp/url_request_info.h"

namespace pp {
namespace {

// Passes loader calls on to the browser's function table, which the loaders share through this one
// cache. Each method fetches the table first and, if it is missing, gives its own fallback answer
// without calling the browser. Otherwise it hands over the resource id held by the base class and
// returns the browser's answer unchanged or converted to a C++ type.
internal::InterfaceCache g_url_loader_interface(PPB_URLLOADER_INTERFACE);

const PPB_URLLoader* URLLoaderInterface() {
  return g_url_loader_interface.GetAs<PPB_URLLoader>();
}

}  // namespace

URLLoader::URLLoader(const Instance& instance) {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return;
  // Create returns a reference that already belongs to the caller, so it is taken over without
  // adding another. A refused create gives 0 and leaves this object null.
  PassRefFromConstructor(browser->Create(instance.pp_instance()));
}

// The pointer is dereferenced at once, so it must not be null.
URLLoader::URLLoader(Instance* instance) : URLLoader(*instance) {}

int32_t URLLoader::Open(const URLRequestInfo& request_info,
                        const CompletionCallback& cc) {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->Open(pp_resource(), request_info.pp_resource(),
                       cc.pp_completion_callback());
}

int32_t URLLoader::FollowRedirect(const CompletionCallback& cc) {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->FollowRedirect(pp_resource(), cc.pp_completion_callback());
}

bool URLLoader::GetUploadProgress(int64_t* bytes_sent,
                                  int64_t* total_bytes_to_be_sent) const {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return false;
  // A false result can also come from the browser, for example for a null loader, so it does not
  // prove that the interface is missing.
  return PP_ToBool(browser->GetUploadProgress(pp_resource(), bytes_sent,
                                              total_bytes_to_be_sent));
}

bool URLLoader::GetDownloadProgress(int64_t* bytes_received,
                                    int64_t* total_bytes_to_be_received) const {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(browser->GetDownloadProgress(pp_resource(), bytes_received,
                                                total_bytes_to_be_received));
}

URLResponseInfo URLLoader::GetResponseInfo() const {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return URLResponseInfo();
  // The browser hands over a reference with the response. PassRef makes the wrapper adopt it;
  // adding a second one would leave a reference that nobody releases.
  return URLResponseInfo(PassRef(), browser->GetResponseInfo(pp_resource()));
}

int32_t URLLoader::ReadResponseBody(char* buffer, int32_t bytes_to_read,
                                    const CompletionCallback& cc) {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  // The browser may answer with a byte count straight away, as the fake one does, so callers must
  // handle a result that is not PP_OK_COMPLETIONPENDING.
  return browser->ReadResponseBody(pp_resource(), buffer, bytes_to_read,
                                   cc.pp_completion_callback());
}

int32_t URLLoader::FinishStreamingToFile(const CompletionCallback& cc) {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->FinishStreamingToFile(pp_resource(),
                                        cc.pp_completion_callback());
}

void URLLoader::Close() {
  const PPB_URLLoader* browser = URLLoaderInterface();
  if (browser == nullptr) return;
  browser->Close(pp_resource());
}

}  // namespace pp

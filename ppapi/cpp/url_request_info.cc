// pp::URLRequestInfo: forwards to the browser's "PPB_URLRequestInfo;0.2".
#include "ppapi/cpp/url_request_info.h"

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Creates a request in the browser and sets properties on it through an interface pointer fetched
// from a shared cache on each call, with null or false as the result when there is none.
internal::InterfaceCache g_url_request_info_interface(
    PPB_URLREQUESTINFO_INTERFACE);

const PPB_URLRequestInfo* URLRequestInfoInterface() {
  return g_url_request_info_interface.GetAs<PPB_URLRequestInfo>();
}

}  // namespace

URLRequestInfo::URLRequestInfo(Instance* instance) {
  const PPB_URLRequestInfo* browser = URLRequestInfoInterface();
  if (browser == nullptr) return;
  // Create returns a handle that already carries a reference, so it is taken over, not counted
  // again.
  PassRefFromConstructor(browser->Create(instance->pp_instance()));
}

bool URLRequestInfo::SetProperty(PP_URLRequestProperty property,
                                 const Var& value) {
  const PPB_URLRequestInfo* browser = URLRequestInfoInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(
      browser->SetProperty(pp_resource(), property, value.pp_var()));
}

}  // namespace pp

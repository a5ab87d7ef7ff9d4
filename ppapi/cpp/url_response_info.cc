// pp::URLResponseInfo: forwards to the browser's "PPB_URLResponseInfo;0.1".
#include "ppapi/cpp/url_response_info.h"

#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Reads a response's properties and body file through a cached browser interface, wrapping each
// returned value so that its reference is given back later.
internal::InterfaceCache g_url_response_info_interface(
    PPB_URLRESPONSEINFO_INTERFACE);

const PPB_URLResponseInfo* URLResponseInfoInterface() {
  return g_url_response_info_interface.GetAs<PPB_URLResponseInfo>();
}

}  // namespace

URLResponseInfo::URLResponseInfo(PassRef, PP_Resource resource) {
  PassRefFromConstructor(resource);
}

Var URLResponseInfo::GetProperty(PP_URLResponseProperty property) const {
  const PPB_URLResponseInfo* browser = URLResponseInfoInterface();
  if (browser == nullptr) return Var();
  // The returned var brings its own reference; AdoptRef leaves its release to the Var.
  return Var(Var::AdoptRef(), browser->GetProperty(pp_resource(), property));
}

FileRef_Dev URLResponseInfo::GetBodyAsFileRef() const {
  const PPB_URLResponseInfo* browser = URLResponseInfoInterface();
  if (browser == nullptr) return FileRef_Dev();
  return FileRef_Dev(PassRef(), browser->GetBodyAsFileRef(pp_resource()));
}

int32_t URLResponseInfo::GetStatusCode() const {
  Var status = GetProperty(PP_URLRESPONSEPROPERTY_STATUSCODE);
  // The type is tested first because AsInt reports a misuse for an undefined var; a double also
  // gives 0 here.
  return status.IsInt() ? status.AsInt() : 0;
}

}  // namespace pp

// pp::URLResponseInfo: the response a URL load produced (status, headers,
// address), read as properties.
#ifndef PPAPI_CPP_URL_RESPONSE_INFO_H_
#define PPAPI_CPP_URL_RESPONSE_INFO_H_

#include "ppapi/c/pp_resource.h"
#include "ppapi/c/ppb_url_response_info.h"
#include "ppapi/cpp/file_ref_dev.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"

namespace pp {

class URLResponseInfo : public Resource {
 public:
  // A null response.
  URLResponseInfo() = default;
  // Takes over the reference to |resource| that the caller holds.
  URLResponseInfo(PassRef, PP_Resource resource);
  URLResponseInfo(const URLResponseInfo& other) = default;
  URLResponseInfo& operator=(const URLResponseInfo& other) = default;
  ~URLResponseInfo() override = default;

  // The property's value; undefined when the browser has none or the
  // interface is missing.
  Var GetProperty(PP_URLResponseProperty property) const;
  // The body as a file; null unless the browser offers file references.
  FileRef_Dev GetBodyAsFileRef() const;

  Var GetURL() const { return GetProperty(PP_URLRESPONSEPROPERTY_URL); }
  Var GetStatusLine() const {
    return GetProperty(PP_URLRESPONSEPROPERTY_STATUSLINE);
  }
  Var GetHeaders() const { return GetProperty(PP_URLRESPONSEPROPERTY_HEADERS); }
  // The HTTP status code; 0 when it is not an integer.
  int32_t GetStatusCode() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_URL_RESPONSE_INFO_H_

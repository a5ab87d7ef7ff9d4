// pp::URLRequestInfo: the description of a URL request (address, method,
// headers) that pp::URLLoader::Open takes.
#ifndef PPAPI_CPP_URL_REQUEST_INFO_H_
#define PPAPI_CPP_URL_REQUEST_INFO_H_

#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"

namespace pp {

class Instance;

class URLRequestInfo : public Resource {
 public:
  // A null request.
  URLRequestInfo() = default;
  // Asks the browser for a new request; null when it refuses or the
  // interface is missing.
  explicit URLRequestInfo(Instance* instance);
  URLRequestInfo(const URLRequestInfo& other) = default;
  URLRequestInfo& operator=(const URLRequestInfo& other) = default;
  ~URLRequestInfo() override = default;

  // False when the browser refuses the value or the interface is missing.
  bool SetProperty(PP_URLRequestProperty property, const Var& value);
  bool SetURL(const Var& url_string) {
    return SetProperty(PP_URLREQUESTPROPERTY_URL, url_string);
  }
  bool SetMethod(const Var& method_string) {
    return SetProperty(PP_URLREQUESTPROPERTY_METHOD, method_string);
  }
};

}  // namespace pp

#endif  // PPAPI_CPP_URL_REQUEST_INFO_H_

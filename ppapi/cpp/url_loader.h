// pp::URLLoader: a wrapper of a browser URL loader resource. Only what the
// framework needs to hand a document load to an instance is here.
#ifndef PPAPI_CPP_URL_LOADER_H_
#define PPAPI_CPP_URL_LOADER_H_

#include "ppapi/c/pp_resource.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class URLLoader : public Resource {
 public:
  URLLoader() = default;
  // Adds its own reference to |resource|; the caller keeps its own.
  explicit URLLoader(PP_Resource resource) : Resource(resource) {}
  URLLoader(const URLLoader& other) = default;
  URLLoader& operator=(const URLLoader& other) = default;
  ~URLLoader() override = default;
};

}  // namespace pp

#endif  // PPAPI_CPP_URL_LOADER_H_

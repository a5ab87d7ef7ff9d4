// pp::Resource: the reference-counting base of every browser resource
// wrapper. A non-zero handle always stands for one reference this object
// owns; copies take their own reference and destruction gives it back,
// through the core interface of the module.
#ifndef PPAPI_CPP_RESOURCE_H_
#define PPAPI_CPP_RESOURCE_H_

#include "ppapi/c/pp_resource.h"

namespace pp {

// Tag of constructors that take over the caller's reference instead of
// adding one.
struct PassRef {};

class Resource {
 public:
  Resource() = default;
  Resource(const Resource& other);
  // Adds a reference to |resource| when it is not 0.
  explicit Resource(PP_Resource resource);
  virtual ~Resource();

  // Self-assignment is safe: the new reference is taken before the old one
  // is given back.
  Resource& operator=(const Resource& other);

  PP_Resource pp_resource() const { return pp_resource_; }
  bool is_null() const { return pp_resource_ == 0; }

  // Gives the handle and its reference away; this object becomes null.
  PP_Resource detach();

 protected:
  // Takes over a reference that a browser Create call returned. The object
  // must still be null.
  void PassRefFromConstructor(PP_Resource resource);

 private:
  PP_Resource pp_resource_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_RESOURCE_H_

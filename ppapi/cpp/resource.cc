// Reference counting of browser resources through the core interface.
#include "ppapi/cpp/resource.h"

#include "ppapi/cpp/check.h"
#include "ppapi/cpp/module.h"

namespace pp {
namespace {

// Forwards reference count changes for non-zero handles to the module's core interface, and skips
// them silently when there is no module or no core. Copying and construction from a raw handle add
// a reference and destruction gives one back, while detach and PassRefFromConstructor move a
// reference without touching the count.
void AddRef(PP_Resource resource) {
  if (resource == 0) return;
  Module* module = Module::Get();
  if (module != nullptr && module->core() != nullptr) {
    module->core()->AddRefResource(resource);
  }
}

void Release(PP_Resource resource) {
  if (resource == 0) return;
  Module* module = Module::Get();
  if (module != nullptr && module->core() != nullptr) {
    module->core()->ReleaseResource(resource);
  }
}

}  // namespace

Resource::Resource(const Resource& other) : pp_resource_(other.pp_resource_) {
  AddRef(pp_resource_);
}

Resource::Resource(PP_Resource resource) : pp_resource_(resource) {
  AddRef(pp_resource_);
}

Resource::~Resource() { Release(pp_resource_); }

Resource& Resource::operator=(const Resource& other) {
  AddRef(other.pp_resource_);
  Release(pp_resource_);
  pp_resource_ = other.pp_resource_;
  return *this;
}

PP_Resource Resource::detach() {
  PP_Resource resource = pp_resource_;
  // Zeroing the handle keeps the destructor from releasing the reference that the caller now
  // holds.
  pp_resource_ = 0;
  return resource;
}

void Resource::PassRefFromConstructor(PP_Resource resource) {
  PP_CHECK(!pp_resource_, "ppapi/cpp/resource.cc", __LINE__,
           "void pp::Resource::PassRefFromConstructor(PP_Resource)");
  pp_resource_ = resource;
}

}  // namespace pp

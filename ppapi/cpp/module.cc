// pp::Module: browser-interface access and the module's own interface tables.
#include "ppapi/cpp/module.h"

#include <cstring>

#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/cpp/check.h"
#include "ppapi/cpp/instance_interface.h"

namespace pp {

// A new module has a zero handle and no getter or core; InternalInit must run before browser
// tables can be had.
Module::Module() = default;

Module::~Module() {
  core_.reset();
  current_instances_.clear();
  additional_interfaces_.clear();
}

bool Module::Init() { return true; }

const void* Module::GetBrowserInterface(const char* interface_name) {
  // Until InternalInit has stored a getter, the answer is null instead of a call through a null
  // pointer.
  if (get_browser_interface_ == nullptr) return nullptr;
  return get_browser_interface_(interface_name);
}

const void* Module::GetPluginInterface(const char* interface_name) {
  // The instance table is matched before the map, so no added entry can shadow it. The name must
  // not be null; PPP_GetInterface filters that out.
  if (std::strcmp(interface_name, PPP_INSTANCE_INTERFACE) == 0) {
    return internal::InstanceInterface();
  }
  auto found = additional_interfaces_.find(interface_name);
  if (found != additional_interfaces_.end()) return found->second;
  return nullptr;
}

void Module::AddPluginInterface(const std::string& interface_name,
                                const void* vtable) {
  // Going through GetPluginInterface makes the built-in instance name count as taken too. A null
  // table stored earlier reads as absent and may be replaced.
  const void* existing_interface = GetPluginInterface(interface_name.c_str());
  if (existing_interface != nullptr) {
    PP_CHECK(vtable == existing_interface, "ppapi/cpp/module.cc", 183,
             "void pp::Module::AddPluginInterface(const std::string&, "
             "const void*)");
    return;
  }
  additional_interfaces_[interface_name] = vtable;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) {
  auto found = current_instances_.find(instance);
  if (found == current_instances_.end()) return nullptr;
  return found->second;
}

bool Module::InternalInit(PP_Module mod,
                          PPB_GetInterface get_browser_interface) {
  // Handle, getter and core are set before Init() so that an override can use them through this
  // object; Module::Get() does not return this module until initialisation has succeeded.
  pp_module_ = mod;
  get_browser_interface_ = get_browser_interface;
  if (get_browser_interface_ == nullptr) return false;
  const PPB_Core* core =
      static_cast<const PPB_Core*>(get_browser_interface_(PPB_CORE_INTERFACE));
  if (core == nullptr) return false;
  core_.reset(new Core(core));
  return Init();
}

}  // namespace pp

// pp::Module: the one module object of the process, made by the
// application's pp::CreateModule() at initialisation. It holds the browser's
// interface getter and core table, the live instances by handle, and the
// module's own interface tables by name.
#ifndef PPAPI_CPP_MODULE_H_
#define PPAPI_CPP_MODULE_H_

#include <map>
#include <memory>
#include <string>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/ppp.h"
#include "ppapi/cpp/core.h"

namespace pp {

class Instance;

class Module {
 public:
  using InstanceMap = std::map<PP_Instance, Instance*>;

  Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // Releases core_ and forgets the instances (which it does not own).
  virtual ~Module();

  // Called once after InternalInit has stored the browser's getter; false
  // makes the module's initialisation fail.
  virtual bool Init();

  // Makes the instance for |instance|, or returns null.
  virtual Instance* CreateInstance(PP_Instance instance) = 0;

  // The module of the process, or null before initialisation and after
  // shutdown.
  static Module* Get();

  PP_Module pp_module() const { return pp_module_; }
  PPB_GetInterface get_browser_interface() const {
    return get_browser_interface_;
  }
  Core* core() { return core_.get(); }

  // The browser's table for |interface_name|, or null; asked afresh on every
  // call (wrappers cache the answer themselves).
  const void* GetBrowserInterface(const char* interface_name);

  // The module's own table for |interface_name|: the instance interface for
  // "PPP_Instance;0.4", else one added with AddPluginInterface, else null.
  const void* GetPluginInterface(const char* interface_name);

  // Offers |vtable| under |interface_name|. Offering a different table under
  // a name that already has one is a programming error.
  void AddPluginInterface(const std::string& interface_name,
                          const void* vtable);

  // The live instance for |instance|, or null.
  Instance* InstanceForPPInstance(PP_Instance instance);

  // Stores the handle and the getter, looks up the core interface and runs
  // Init(). False when the core interface is missing or Init() fails.
  bool InternalInit(PP_Module mod, PPB_GetInterface get_browser_interface);

  // The instance registry, kept by the instance interface's adapters.
  InstanceMap& current_instances() { return current_instances_; }

 private:
  InstanceMap current_instances_;
  PP_Module pp_module_ = 0;
  PPB_GetInterface get_browser_interface_ = nullptr;
  std::unique_ptr<Core> core_;
  std::map<std::string, const void*> additional_interfaces_;
};

// Supplied by the application: makes its module, or returns null. Called once
// by PPP_InitializeModule; the returned module is owned by the framework.
Module* CreateModule();

}  // namespace pp

#endif  // PPAPI_CPP_MODULE_H_

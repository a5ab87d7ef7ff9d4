// pp::Instance: default operations, the browser instance interface and the
// per-instance object registry.
#include "ppapi/cpp/instance.h"

#include "ppapi/c/ppb_instance.h"
#include "ppapi/cpp/check.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/interface_cache.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var_exception_slot.h"

namespace pp {
namespace {

// Gives an embedding its default behaviour, forwards page requests to the browser with the
// instance handle, and keeps a map from interface names to module objects. The map holds bare
// pointers and owns nothing, so objects must register and unregister themselves in pairs before
// the instance goes. Static lookup starts from the browser's handle and finds the instance through
// the module. Breaking the registry's rules ends the process, while a missing browser interface
// only yields a neutral value.
internal::InterfaceCache g_instance_interface(PPB_INSTANCE_INTERFACE);

const PPB_Instance* InstanceInterface() {
  return g_instance_interface.GetAs<PPB_Instance>();
}

}  // namespace

Instance::Instance(PP_Instance instance) : pp_instance_(instance) {}

Instance::~Instance() {
  // Members of a derived instance are destroyed before this body runs, so objects held there have
  // already had their chance to unregister.
  PP_CHECK(interface_name_to_objects_.empty(), "ppapi/cpp/instance.cc", 40,
           "virtual pp::Instance::~Instance()");
}

bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

void Instance::DidChangeView(const Rect&, const Rect&) {}

void Instance::DidChangeFocus(bool) {}

bool Instance::HandleInputEvent(const PP_InputEvent&) { return false; }

bool Instance::HandleDocumentLoad(const URLLoader&) { return false; }

Var Instance::GetInstanceObject() { return Var(); }

bool Instance::BindGraphics(const Graphics2D& graphics) {
  const PPB_Instance* browser = InstanceInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(browser->BindGraphics(pp_instance_, graphics.pp_resource()));
}

bool Instance::IsFullFrame() {
  const PPB_Instance* browser = InstanceInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(browser->IsFullFrame(pp_instance_));
}

Var Instance::GetWindowObject() {
  const PPB_Instance* browser = InstanceInterface();
  if (browser == nullptr) return Var();
  return Var(Var::AdoptRef(), browser->GetWindowObject(pp_instance_));
}

Var Instance::GetOwnerElementObject() {
  const PPB_Instance* browser = InstanceInterface();
  if (browser == nullptr) return Var();
  return Var(Var::AdoptRef(), browser->GetOwnerElementObject(pp_instance_));
}

Var Instance::ExecuteScript(const Var& script, Var* exception) {
  const PPB_Instance* browser = InstanceInterface();
  if (browser == nullptr) return Var();
  // The slot stands between the caller's Var, which may be null, and the pointer that the browser
  // writes to. As a local it is destroyed only after the result has been built.
  internal::ExceptionSlot slot(exception);
  return Var(Var::AdoptRef(),
             browser->ExecuteScript(pp_instance_, script.pp_var(), slot.get()));
}

void Instance::AddPerInstanceObject(const std::string& interface_name,
                                    void* object) {
  // A second registration is fatal even with the same pointer. Without the check, the assignment
  // below would silently replace the first object.
  PP_CHECK(interface_name_to_objects_.find(interface_name) ==
               interface_name_to_objects_.end(),
           "ppapi/cpp/instance.cc", 123,
           "void pp::Instance::AddPerInstanceObject(const std::string&, "
           "void*)");
  interface_name_to_objects_[interface_name] = object;
}

void Instance::RemovePerInstanceObject(const std::string& interface_name,
                                       void* object) {
  static const char kFunction[] =
      "void pp::Instance::RemovePerInstanceObject(const std::string&, void*)";
  auto found = interface_name_to_objects_.find(interface_name);
  if (found == interface_name_to_objects_.end()) {
    // The literal false becomes the condition text in the message. CheckFailed does not return, so
    // |found| is a real entry below.
    PP_CHECK(false, "ppapi/cpp/instance.cc", 134, kFunction);
  }
  // If A is registered and B asks for removal under the same name, the process stops here instead
  // of dropping A's entry.
  PP_CHECK(found->second == object, "ppapi/cpp/instance.cc", 139, kFunction);
  interface_name_to_objects_.erase(found);
}

// static
void* Instance::GetPerInstanceObject(PP_Instance instance,
                                     const std::string& interface_name) {
  Module* module = Module::Get();
  if (module == nullptr) return nullptr;
  Instance* that = module->InstanceForPPInstance(instance);
  if (that == nullptr) return nullptr;
  // find is used because operator[] would add an empty entry for an unknown name, and the
  // destructor's check would then fail.
  auto found = that->interface_name_to_objects_.find(interface_name);
  if (found == that->interface_name_to_objects_.end()) return nullptr;
  return found->second;
}

}  // namespace pp

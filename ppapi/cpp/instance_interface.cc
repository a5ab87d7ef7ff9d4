// Adapters of the module's instance interface. Each finds the module and the
// instance for the handle; a call for an unknown handle, or before the module
// exists, answers false, nothing or undefined and changes nothing.
#include "ppapi/cpp/instance_interface.h"

#include <cstdio>

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"

namespace pp {
namespace internal {
namespace {

Instance* FindInstance(PP_Instance instance) {
  Module* module = Module::Get();
  if (module == nullptr) return nullptr;
  return module->InstanceForPPInstance(instance);
}

PP_Bool DidCreate(PP_Instance pp_instance, uint32_t argc, const char* argn[],
                  const char* argv[]) {
  Module* module = Module::Get();
  if (module == nullptr) return PP_FALSE;
  Instance* instance = module->CreateInstance(pp_instance);
  if (instance == nullptr) return PP_FALSE;
  // A handle that is still registered belongs to an instance the browser
  // never destroyed; it is replaced, and deleted so that it does not leak.
  Instance*& slot = module->current_instances()[pp_instance];
  Instance* earlier = slot;
  slot = instance;
  delete earlier;
  return PP_FromBool(instance->Init(argc, argn, argv));
}

void DidDestroy(PP_Instance pp_instance) {
  Module* module = Module::Get();
  if (module == nullptr) return;
  Module::InstanceMap& instances = module->current_instances();
  auto found = instances.find(pp_instance);
  if (found == instances.end()) return;
  Instance* instance = found->second;
  instances.erase(found);
  delete instance;
}

// The rectangles come from the browser, which the module does not trust: a
// negative width or height would break pp::Rect's invariant (a fatal check),
// so such a view is ignored with a message instead.
bool IsValidRect(const PP_Rect* rect) {
  return rect != nullptr && rect->size.width >= 0 && rect->size.height >= 0;
}

void DidChangeView(PP_Instance pp_instance, const PP_Rect* position,
                   const PP_Rect* clip) {
  Instance* instance = FindInstance(pp_instance);
  if (instance == nullptr) return;
  if (!IsValidRect(position) || !IsValidRect(clip)) {
    std::fprintf(stderr,
                 "PPP_Instance::DidChangeView: ignoring a view with a "
                 "negative or missing size\n");
    return;
  }
  instance->DidChangeView(Rect(*position), Rect(*clip));
}

void DidChangeFocus(PP_Instance pp_instance, PP_Bool has_focus) {
  Instance* instance = FindInstance(pp_instance);
  if (instance == nullptr) return;
  instance->DidChangeFocus(has_focus != PP_FALSE);
}

PP_Bool HandleInputEvent(PP_Instance pp_instance, const PP_InputEvent* event) {
  Instance* instance = FindInstance(pp_instance);
  if (instance == nullptr || event == nullptr) return PP_FALSE;
  return PP_FromBool(instance->HandleInputEvent(*event));
}

PP_Bool HandleDocumentLoad(PP_Instance pp_instance, PP_Resource url_loader) {
  Instance* instance = FindInstance(pp_instance);
  if (instance == nullptr) return PP_FALSE;
  // The wrapper takes its own reference and gives it back on return; the
  // browser's reference is not touched.
  URLLoader loader(url_loader);
  return PP_FromBool(instance->HandleDocumentLoad(loader));
}

PP_Var GetInstanceObject(PP_Instance pp_instance) {
  Instance* instance = FindInstance(pp_instance);
  if (instance == nullptr) return Var().detach();
  // The caller gets the value together with its reference.
  return instance->GetInstanceObject().detach();
}

const PPP_Instance kInstanceInterface = {
    &DidCreate,        &DidDestroy,         &DidChangeView,    &DidChangeFocus,
    &HandleInputEvent, &HandleDocumentLoad, &GetInstanceObject};

}  // namespace

const PPP_Instance* InstanceInterface() { return &kInstanceInterface; }

}  // namespace internal
}  // namespace pp

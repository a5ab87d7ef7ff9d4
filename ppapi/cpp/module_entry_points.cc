// The module's plain entry points, which the proxy calls when the browser
// initialises and shuts down the module, and the module singleton they keep.
#include "ppapi/c/ppp.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/module.h"

namespace pp {
namespace {

// Set only on the main thread, by the entry points below.
Module* g_module_singleton = nullptr;

}  // namespace

Module* Module::Get() { return g_module_singleton; }

}  // namespace pp

int32_t PPP_InitializeModule(PP_Module module_id,
                             PPB_GetInterface get_browser_interface) {
  pp::Module* module = pp::CreateModule();
  if (module == nullptr) return PP_ERROR_FAILED;
  if (!module->InternalInit(module_id, get_browser_interface)) {
    delete module;
    return PP_ERROR_FAILED;
  }
  // A second initialisation replaces the first module; the old one goes
  // rather than leaking.
  delete pp::g_module_singleton;
  pp::g_module_singleton = module;
  return PP_OK;
}

void PPP_ShutdownModule() {
  delete pp::g_module_singleton;
  pp::g_module_singleton = nullptr;
}

const void* PPP_GetInterface(const char* interface_name) {
  if (pp::g_module_singleton == nullptr || interface_name == nullptr) {
    return nullptr;
  }
  return pp::g_module_singleton->GetPluginInterface(interface_name);
}

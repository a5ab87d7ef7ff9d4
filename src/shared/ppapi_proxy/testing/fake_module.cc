// The recording module entry points of the proxy's tests.
#include "src/shared/ppapi_proxy/testing/fake_module.h"

#include <cstring>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppp_instance.h"

namespace proxy_testing {
namespace {

// Stands in for a real module: the entry points and instance callbacks count their calls in one
// shared FakeModule, and several also keep arguments or answer from fields a test sets there.
// PPP_InitializeModule stores the browser's getter, then PPP_GetInterface hands out the table
// through which the instance callbacks are reached.
FakeModule* fake_module = new FakeModule();  // process lifetime
bool module_alive = false;

PP_Bool DidCreate(PP_Instance instance, uint32_t argc, const char* argn[],
                  const char* argv[]) {
  FakeModule& m = TheFakeModule();
  ++m.did_create_calls;
  // Copies the names and values into strings, replacing those of an earlier call, so a test can
  // read them after the caller's arrays are gone.
  m.argn.assign(argn, argn + argc);
  m.argv.assign(argv, argv + argc);
  if (m.on_did_create) m.on_did_create(instance);
  // Read after the hook, so a hook that changes did_create_result decides this same call's answer.
  return m.did_create_result;
}

void DidDestroy(PP_Instance) { ++TheFakeModule().did_destroy_calls; }

void DidChangeView(PP_Instance instance, const PP_Rect* position,
                   const PP_Rect* clip) {
  FakeModule& m = TheFakeModule();
  ++m.did_change_view_calls;
  m.position = *position;
  m.clip = *clip;
  if (m.on_did_change_view) m.on_did_change_view(instance, *position);
}

void DidChangeFocus(PP_Instance, PP_Bool has_focus) {
  ++TheFakeModule().focus_calls;
  TheFakeModule().has_focus = has_focus;
}

PP_Bool HandleInputEvent(PP_Instance, const PP_InputEvent* event) {
  ++TheFakeModule().input_calls;
  TheFakeModule().last_event = *event;
  // The answer depends on the event type, so a test can see both results: mouse-down gives
  // PP_TRUE, anything else PP_FALSE.
  return event->type == PP_INPUTEVENT_TYPE_MOUSEDOWN ? PP_TRUE : PP_FALSE;
}

PP_Bool HandleDocumentLoad(PP_Instance, PP_Resource url_loader) {
  ++TheFakeModule().document_load_calls;
  // Loader 77 is accepted and any other id, such as 5, is refused.
  return url_loader == 77 ? PP_TRUE : PP_FALSE;
}

PP_Var GetInstanceObject(PP_Instance) {
  ++TheFakeModule().get_instance_object_calls;
  return TheFakeModule().instance_object;
}

const PPP_Instance kInstanceInterface = {
    DidCreate,        DidDestroy,         DidChangeView,     DidChangeFocus,
    HandleInputEvent, HandleDocumentLoad, GetInstanceObject,
};

// Handed out instead of the constant table so that a test can remove single
// functions; the proxy keeps the first table it is given.
PPP_Instance instance_table = kInstanceInterface;

}  // namespace

FakeModule& TheFakeModule() { return *fake_module; }

PPP_Instance& FakeInstanceTable() { return instance_table; }

// Assigns in place, so references from TheFakeModule() and pointers to the table stay valid while
// counters, hooks and cleared entries return to their defaults.
void ResetFakeModule() {
  *fake_module = FakeModule();
  instance_table = kInstanceInterface;
  module_alive = false;
}

}  // namespace proxy_testing

using proxy_testing::TheFakeModule;

extern "C" int32_t PPP_InitializeModule(
    PP_Module module_id, PPB_GetInterface get_browser_interface) {
  proxy_testing::FakeModule& m = TheFakeModule();
  ++m.init_calls;
  m.module_id = module_id;
  m.get_browser_interface = get_browser_interface;
  // Runs after the recording above, so a refused initialisation still shows in init_calls; without
  // require_core the getter is not called.
  if (m.require_core && get_browser_interface(PPB_CORE_INTERFACE) == nullptr) {
    return PP_ERROR_FAILED;
  }
  proxy_testing::module_alive = true;
  return PP_OK;
}

extern "C" void PPP_ShutdownModule() {
  ++TheFakeModule().shutdown_calls;
  proxy_testing::module_alive = false;
}

extern "C" const void* PPP_GetInterface(const char* interface_name) {
  proxy_testing::FakeModule& m = TheFakeModule();
  if (!m.export_instance ||
      std::strcmp(interface_name, PPP_INSTANCE_INTERFACE) != 0) {
    return nullptr;
  }
  // Points at the mutable table, so later edits through FakeInstanceTable() show through this
  // pointer too.
  return &proxy_testing::instance_table;
}

// A recording module for the proxy's tests: the three module entry points
// and a "PPP_Instance;0.4" table whose behaviour each test sets, and which
// remember what the proxy handed them.
#ifndef SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_MODULE_H_
#define SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_MODULE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_instance.h"

namespace proxy_testing {

struct FakeModule {
  // Behaviour.
  bool require_core = true;     // PPP_InitializeModule -2 without core
  bool export_instance = true;  // PPP_GetInterface offers the table
  PP_Bool did_create_result = PP_TRUE;
  PP_Var instance_object = PP_MakeUndefined();
  // Run inside the instance calls, when set (after recording).
  std::function<void(PP_Instance)> on_did_create;
  std::function<void(PP_Instance, const PP_Rect&)> on_did_change_view;

  // What the proxy handed over.
  int init_calls = 0;
  int shutdown_calls = 0;
  PP_Module module_id = 0;
  PPB_GetInterface get_browser_interface = nullptr;
  int did_create_calls = 0;
  std::vector<std::string> argn, argv;
  int did_change_view_calls = 0;
  PP_Rect position = {}, clip = {};
  int did_destroy_calls = 0;
  int focus_calls = 0;
  PP_Bool has_focus = PP_FALSE;
  int input_calls = 0;
  PP_InputEvent last_event = {};
  int document_load_calls = 0;
  int get_instance_object_calls = 0;
};

// The process's fake module; Reset() restores the defaults.
FakeModule& TheFakeModule();
void ResetFakeModule();
// The table PPP_GetInterface hands out; tests may clear single entries.
PPP_Instance& FakeInstanceTable();

}  // namespace proxy_testing

#endif  // SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_MODULE_H_

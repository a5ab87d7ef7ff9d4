// A small module application written directly on the three module entry
// points and the "PPP_Instance;0.4" table, so that the module process can be
// started and driven before the object layer exists.
//
// Initialisation needs "PPB_Core;0.3" (returns -2 without it). Each instance
// reads its behaviour from its embedding arguments:
//   mode=normal (default)  on each view change: a Graphics2D and an image of
//                          the view's size (the previous ones released),
//                          bound, painted with `color` and flushed;
//                          `frames` (default 1) flushes in a row, each
//                          started by the previous one's completion.
//   mode=call_on_main_thread | is_full_frame | get_owner_element |
//        execute_script | url_loader_close | url_follow_redirect
//                          calls that operation at DidCreate; the proxy does
//                          not serve it, so the process ends with status 1.
//   mode=url_open_and_finish  calls URLLoader Open and FinishStreamingToFile
//                          on loader 5 at DidCreate (both served).
//   create=fail            DidCreate answers false.
//   color=<hex>            the fill colour (default ff336699).
//   input=handle           HandleInputEvent answers true.
// GetInstanceObject returns a script object whose method "frames" answers
// the number of completed flushes, "inputs" the number of input events
// received, "lastX" the x of the last mouse event and "focused" 1 while the
// instance has the focus.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/c/ppb_var_deprecated.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_instance.h"

namespace {

PPB_GetInterface get_browser_interface = nullptr;
const PPB_Core* core = nullptr;
bool module_alive = false;

template <typename T>
const T* Browser(const char* name) {
  return static_cast<const T*>(get_browser_interface(name));
}

struct TestInstance {
  PP_Instance pp_instance = 0;
  std::map<std::string, std::string> args;
  PP_Resource graphics = 0;
  PP_Resource image = 0;
  PP_Size size = {0, 0};
  int32_t frames_wanted = 1;
  int32_t frames_started = 0;
  int32_t frames_completed = 0;
  bool flush_pending = false;
  uint32_t color = 0xff336699u;
  int32_t inputs = 0;
  int32_t last_x = 0;
  bool focused = false;

  std::string Arg(const std::string& name) const {
    auto found = args.find(name);
    return found == args.end() ? std::string() : found->second;
  }
};

std::map<PP_Instance, TestInstance*> instances;

void StartFrame(TestInstance* instance);

void FlushDone(void* user_data, int32_t result) {
  TestInstance* instance = static_cast<TestInstance*>(user_data);
  instance->flush_pending = false;
  if (result == PP_OK) ++instance->frames_completed;
  if (instance->frames_started < instance->frames_wanted) StartFrame(instance);
}

void StartFrame(TestInstance* instance) {
  const PPB_ImageData* image_data =
      Browser<PPB_ImageData>(PPB_IMAGEDATA_INTERFACE);
  const PPB_Graphics2D* graphics =
      Browser<PPB_Graphics2D>(PPB_GRAPHICS_2D_INTERFACE);
  if (image_data == nullptr || graphics == nullptr || instance->image == 0 ||
      instance->flush_pending) {
    return;
  }
  PP_ImageDataDesc desc;
  if (image_data->Describe(instance->image, &desc) != PP_TRUE) return;
  char* pixels = static_cast<char*>(image_data->Map(instance->image));
  if (pixels == nullptr) return;
  const uint32_t color = instance->color + instance->frames_started;
  for (int32_t y = 0; y < desc.size.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + y * desc.stride);
    for (int32_t x = 0; x < desc.size.width; ++x) row[x] = color;
  }
  const PP_Point top_left = {0, 0};
  graphics->PaintImageData(instance->graphics, instance->image, &top_left,
                           nullptr);
  ++instance->frames_started;
  instance->flush_pending = true;
  const int32_t result = graphics->Flush(
      instance->graphics, PP_MakeCompletionCallback(FlushDone, instance));
  if (result != PP_OK_COMPLETIONPENDING) instance->flush_pending = false;
}

void ReleaseViewResources(TestInstance* instance) {
  if (instance->image != 0) core->ReleaseResource(instance->image);
  if (instance->graphics != 0) core->ReleaseResource(instance->graphics);
  instance->image = 0;
  instance->graphics = 0;
}

// Calls the operation |mode| names; most are not served and end the
// process.
void CallUnservedOperation(TestInstance* instance, const std::string& mode) {
  const PPB_Instance* ppb_instance =
      Browser<PPB_Instance>(PPB_INSTANCE_INTERFACE);
  const PPB_URLLoader* loader = Browser<PPB_URLLoader>(PPB_URLLOADER_INTERFACE);
  if (mode == "call_on_main_thread") {
    core->CallOnMainThread(0, PP_MakeCompletionCallback(FlushDone, instance),
                           0);
  } else if (mode == "is_full_frame" && ppb_instance != nullptr) {
    ppb_instance->IsFullFrame(instance->pp_instance);
  } else if (mode == "get_owner_element" && ppb_instance != nullptr) {
    ppb_instance->GetOwnerElementObject(instance->pp_instance);
  } else if (mode == "execute_script" && ppb_instance != nullptr) {
    PP_Var exception = PP_MakeUndefined();
    ppb_instance->ExecuteScript(instance->pp_instance, PP_MakeUndefined(),
                                &exception);
  } else if (mode == "url_loader_close" && loader != nullptr) {
    loader->Close(0);
  } else if (mode == "url_follow_redirect" && loader != nullptr) {
    loader->FollowRedirect(0, PP_MakeCompletionCallback(FlushDone, instance));
  } else if (mode == "url_open_and_finish" && loader != nullptr) {
    // Served: the module goes on. The completions are never run.
    loader->Open(5, 6, PP_MakeCompletionCallback(FlushDone, instance));
    loader->FinishStreamingToFile(
        5, PP_MakeCompletionCallback(FlushDone, instance));
  }
}

// --- The instance's script object ---

std::string MethodName(PP_Var name) {
  const PPB_Var_Deprecated* var =
      Browser<PPB_Var_Deprecated>(PPB_VAR_DEPRECATED_INTERFACE);
  uint32_t length = 0;
  const char* text = var != nullptr ? var->VarToUtf8(name, &length) : nullptr;
  return text != nullptr ? std::string(text, length) : std::string();
}

bool HasMethod(void* /*object*/, PP_Var name, PP_Var* /*exception*/) {
  const std::string method = MethodName(name);
  return method == "frames" || method == "inputs" || method == "lastX" ||
         method == "focused";
}

PP_Var Call(void* object, PP_Var name, uint32_t /*argc*/, PP_Var* /*argv*/,
            PP_Var* /*exception*/) {
  const TestInstance* instance = static_cast<TestInstance*>(object);
  const std::string method = MethodName(name);
  if (method == "frames") return PP_MakeInt32(instance->frames_completed);
  if (method == "inputs") return PP_MakeInt32(instance->inputs);
  if (method == "lastX") return PP_MakeInt32(instance->last_x);
  if (method == "focused") return PP_MakeInt32(instance->focused ? 1 : 0);
  return PP_MakeUndefined();
}

const PPP_Class_Deprecated kScriptClass = {
    nullptr, HasMethod, nullptr, nullptr, nullptr,
    nullptr, Call,      nullptr, nullptr,
};

// --- PPP_Instance ---

PP_Bool DidCreate(PP_Instance pp_instance, uint32_t argc, const char* argn[],
                  const char* argv[]) {
  TestInstance* instance = new TestInstance();
  instance->pp_instance = pp_instance;
  for (uint32_t i = 0; i < argc; ++i) instance->args[argn[i]] = argv[i];
  auto previous = instances.find(pp_instance);
  if (previous != instances.end()) delete previous->second;
  instances[pp_instance] = instance;
  if (!instance->Arg("frames").empty()) {
    instance->frames_wanted = std::atoi(instance->Arg("frames").c_str());
  }
  if (!instance->Arg("color").empty()) {
    instance->color = static_cast<uint32_t>(
        std::strtoul(instance->Arg("color").c_str(), nullptr, 16));
  }
  const std::string mode = instance->Arg("mode");
  if (!mode.empty() && mode != "normal") CallUnservedOperation(instance, mode);
  return instance->Arg("create") == "fail" ? PP_FALSE : PP_TRUE;
}

void DidDestroy(PP_Instance pp_instance) {
  auto found = instances.find(pp_instance);
  if (found == instances.end()) return;
  ReleaseViewResources(found->second);
  delete found->second;
  instances.erase(found);
}

void DidChangeView(PP_Instance pp_instance, const PP_Rect* position,
                   const PP_Rect* /*clip*/) {
  auto found = instances.find(pp_instance);
  if (found == instances.end()) return;
  TestInstance* instance = found->second;
  if (position->size.width <= 0 || position->size.height <= 0) return;
  if (instance->image != 0 && position->size.width == instance->size.width &&
      position->size.height == instance->size.height) {
    return;
  }
  const PPB_Graphics2D* graphics =
      Browser<PPB_Graphics2D>(PPB_GRAPHICS_2D_INTERFACE);
  const PPB_ImageData* image_data =
      Browser<PPB_ImageData>(PPB_IMAGEDATA_INTERFACE);
  const PPB_Instance* ppb_instance =
      Browser<PPB_Instance>(PPB_INSTANCE_INTERFACE);
  if (graphics == nullptr || image_data == nullptr || ppb_instance == nullptr)
    return;
  ReleaseViewResources(instance);
  instance->size = position->size;
  instance->graphics = graphics->Create(pp_instance, &instance->size, PP_TRUE);
  instance->image =
      image_data->Create(pp_instance, image_data->GetNativeImageDataFormat(),
                         &instance->size, PP_TRUE);
  if (instance->graphics == 0 || instance->image == 0) return;
  if (ppb_instance->BindGraphics(pp_instance, instance->graphics) != PP_TRUE)
    return;
  instance->frames_started = 0;
  StartFrame(instance);
}

void DidChangeFocus(PP_Instance pp_instance, PP_Bool has_focus) {
  auto found = instances.find(pp_instance);
  if (found != instances.end()) found->second->focused = has_focus != PP_FALSE;
}

PP_Bool HandleInputEvent(PP_Instance pp_instance, const PP_InputEvent* event) {
  auto found = instances.find(pp_instance);
  if (found == instances.end()) return PP_FALSE;
  TestInstance* instance = found->second;
  ++instance->inputs;
  if (event->type >= PP_INPUTEVENT_TYPE_MOUSEDOWN &&
      event->type <= PP_INPUTEVENT_TYPE_MOUSELEAVE) {
    instance->last_x = static_cast<int32_t>(event->u.mouse.x);
  }
  return instance->Arg("input") == "handle" ? PP_TRUE : PP_FALSE;
}

PP_Bool HandleDocumentLoad(PP_Instance /*pp_instance*/,
                           PP_Resource /*url_loader*/) {
  return PP_FALSE;
}

PP_Var GetInstanceObject(PP_Instance pp_instance) {
  auto found = instances.find(pp_instance);
  const PPB_Var_Deprecated* var =
      Browser<PPB_Var_Deprecated>(PPB_VAR_DEPRECATED_INTERFACE);
  if (found == instances.end() || var == nullptr) return PP_MakeUndefined();
  return var->CreateObject(pp_instance, &kScriptClass, found->second);
}

const PPP_Instance kInstanceInterface = {
    DidCreate,        DidDestroy,         DidChangeView,     DidChangeFocus,
    HandleInputEvent, HandleDocumentLoad, GetInstanceObject,
};

}  // namespace

extern "C" int32_t PPP_InitializeModule(PP_Module /*module*/,
                                        PPB_GetInterface getter) {
  get_browser_interface = getter;
  core = static_cast<const PPB_Core*>(getter(PPB_CORE_INTERFACE));
  if (core == nullptr) return PP_ERROR_FAILED;
  module_alive = true;
  return PP_OK;
}

extern "C" void PPP_ShutdownModule() {
  // Instances the browser never destroyed go with the module; their
  // resources go back when the process ends.
  for (auto& entry : instances) delete entry.second;
  instances.clear();
  module_alive = false;
}

extern "C" const void* PPP_GetInterface(const char* interface_name) {
  if (!module_alive) return nullptr;
  if (std::strcmp(interface_name, PPP_INSTANCE_INTERFACE) == 0) {
    return &kInstanceInterface;
  }
  return nullptr;
}

// Fuzz target: the host's handling of a module. The input is a scripted
// runtime's message stream (platform/testing/scripted_runtime.h): all that
// a module sends, its answers to the host's calls and its own requests for
// the browser services, in order. The host drives it as a headless run
// does (discovery, initialisation, one instance, its script object, a view,
// init and three paints, then shutdown), each step on whatever the stream
// answers. Seeded with the sent stream of a recorded headless session
// (src/shared/ppapi_proxy/testing/recording_module_main.cc) of exactly these
// steps.
//
// The upcall channel is handed over with its other end closed: a host
// thread serving it would read from the same scripted stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/browser/browser_host.h"
#include "host/graphics/frame_sink.h"
#include "host/base/geometry.h"
#include "host/browser/script_object_client.h"
#include "host/objects/script_value.h"
#include "platform/testing/scripted_runtime.h"

namespace {

using vesk_host::ScriptValue;

void Drive(vesk_host::BrowserHost* host) {
  std::string error;
  if (!host->Connect(vesk::testing::kScriptedConnection, &error)) return;
  int32_t module_pid = 0, init_result = 0;
  host->InitializeModule(vesk_host::UpcallMode::kClosedPeer, &module_pid,
                         &init_result);
  int32_t instance = host->state().CreateInstanceId();
  bool created = false;
  host->DidCreate(instance, {}, &created);
  ObjectRef object{0, 0};
  host->GetInstanceObject(instance, &object);
  {
    vesk_host::ScriptObjectClient client(host, object);
    vesk_host::Rect view{0, 0, 64, 48};
    host->DidChangeView(instance, view, view);
    client.Call(ScriptValue::String("init"), {ScriptValue::Int32(100)});
    for (int frame = 0; frame < 3; ++frame) {
      client.Call(ScriptValue::String("paint"),
                  {ScriptValue::Double(32), ScriptValue::Double(24),
                   ScriptValue::Double(300), ScriptValue::Bool(false),
                   ScriptValue::Bool(true)});
    }
  }
  host->DestroyAllInstances();
  if (!host->broken()) host->ShutdownModule();
  host->state().FinishFaultReport();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::testing::ScriptedRuntime runtime(data, size);
  vesk_host::HeadlessFrameSink sink(false);
  vesk_host::BrowserHostOptions options;
  options.frame_sink = &sink;
  options.report_faults_on_stderr = false;
  {
    vesk_host::BrowserHost host(options);
    Drive(&host);
  }
  // Every descriptor the module sent is closed once the host is gone.
  if (!runtime.open_descriptors().empty()) {
    std::fprintf(stderr, "browser_services_fuzzer: %zu descriptor(s) leaked\n",
                 runtime.open_descriptors().size());
    std::abort();
  }
  return 0;
}

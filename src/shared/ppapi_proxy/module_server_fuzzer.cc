// Fuzz target: the module's server loop with its real handler table and the
// particle application behind it. The input is a scripted runtime's message
// stream (platform/testing/scripted_runtime.h): everything the module
// receives, the browser's requests and its responses to the module's own
// calls, in order. The module accepts the scripted connection and serves it
// until the stream ends or the browser shuts it down. Seeded with recorded
// sessions (testing/recording_module_main.cc).
//
// The module's state (instances, resources, objects) lives on from one
// input to the next, as it would in a module serving a long session.
#include <cstdint>

#include "platform/testing/scripted_runtime.h"
#include "src/shared/ppapi_proxy/module_handler_table.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vesk::VeskSrpcModuleInit();
    ppapi_proxy::RecordMainThread();
    return true;
  }();
  (void)started;
  vesk::testing::ScriptedRuntime runtime(data, size);
  vesk::AcceptAndServe(ppapi_proxy::ModuleHandlerTable());
  return 0;
}

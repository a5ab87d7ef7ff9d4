// The module's main routine.
#include "src/shared/ppapi_proxy/module_runtime_main.h"

#include "platform/crash_handler.h"
#include "src/shared/ppapi_proxy/module_confinement.h"
#include "src/shared/ppapi_proxy/module_handler_table.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_log.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"

namespace ppapi_proxy {

int ModuleRuntimeMain(ModuleConfinement confinement) {
  // First, so that a fault anywhere after start-up names its stack.
  vesk::InstallCrashHandler();
  if (!vesk::VeskSrpcModuleInit()) return 1;
  ProxyLogStart();
  RecordMainThread();
  if (confinement == ModuleConfinement::kSyscallFilter && !ConfineModule()) {
    return 1;
  }
  if (!vesk::AcceptAndServe(ModuleHandlerTable())) return 1;
  vesk::VeskSrpcModuleShutdown();
  return 0;
}

}  // namespace ppapi_proxy

// The program entry of a module executable. Kept in its own library so
// that each module application links the proxy with its own code. The
// process confines itself before it accepts the browser's connection.
#include "src/shared/ppapi_proxy/module_runtime_main.h"

int main() {
  return ppapi_proxy::ModuleRuntimeMain(
      ppapi_proxy::ModuleConfinement::kSyscallFilter);
}

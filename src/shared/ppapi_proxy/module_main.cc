// The program entry of a module executable. Kept in its own library so
// that each module application links the proxy with its own code.
#include "src/shared/ppapi_proxy/module_runtime_main.h"

int main() { return ppapi_proxy::ModuleRuntimeMain(); }

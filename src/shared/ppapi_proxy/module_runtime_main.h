// The module process's main routine: starts SRPC and the log, records the
// main thread, confines the process when asked, accepts the browser's
// connection on descriptor 3 and serves it until the browser shuts the
// module down.
#ifndef SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_
#define SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_

namespace ppapi_proxy {

// Whether the process arms its syscall filter before it accepts the
// browser's connection. A module executable does; tests that run the main
// routine in a forked child of a test program do not.
enum class ModuleConfinement { kNone, kSyscallFilter };

// The process's exit status: 0 after an orderly shutdown, 1 when SRPC
// cannot start, the filter is required but cannot be armed, or the
// connection cannot be served.
int ModuleRuntimeMain(ModuleConfinement confinement = ModuleConfinement::kNone);

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_

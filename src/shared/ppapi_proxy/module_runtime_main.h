// The module process's main routine: starts SRPC and the log, records the
// main thread, accepts the browser's connection on descriptor 3 and serves
// it until the browser shuts the module down.
#ifndef SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_
#define SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_

namespace ppapi_proxy {

// The process's exit status: 0 after an orderly shutdown, 1 when SRPC
// cannot start or the connection cannot be served.
int ModuleRuntimeMain();

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_MODULE_RUNTIME_MAIN_H_

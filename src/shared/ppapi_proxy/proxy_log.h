// The proxy's use of the process log: starting it and writing a fatal
// message, which ends the process.
#ifndef SRC_SHARED_PPAPI_PROXY_PROXY_LOG_H_
#define SRC_SHARED_PPAPI_PROXY_PROXY_LOG_H_

namespace ppapi_proxy {

// Starts the log (destination and verbosity from the environment).
void ProxyLogStart();

// Writes one message at the log's fatal level; the process ends with
// status 1.
[[noreturn]] void ProxyLogFatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PROXY_LOG_H_

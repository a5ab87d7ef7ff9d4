// The proxy's debug trace: "PPAPI_PROXY_PLUGIN : " and the formatted message
// on standard output, flushed, when VESK_PPAPI_PROXY_DEBUG is set (any value,
// also empty). The switch is read once per process. Formats carry their own
// line ends.
#ifndef SRC_SHARED_PPAPI_PROXY_PROXY_TRACE_H_
#define SRC_SHARED_PPAPI_PROXY_PROXY_TRACE_H_

namespace ppapi_proxy {

bool ProxyTraceEnabled();

void ProxyTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PROXY_TRACE_H_

// The proxy's debug trace switch and writer.
#include "src/shared/ppapi_proxy/proxy_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace ppapi_proxy {

bool ProxyTraceEnabled() {
  // Read once; a function-local static is initialised under a thread-safe
  // one-time guard (the audio threads trace too).
  static const bool enabled = std::getenv("VESK_PPAPI_PROXY_DEBUG") != nullptr;
  return enabled;
}

void ProxyTrace(const char* format, ...) {
  if (!ProxyTraceEnabled()) return;
  std::fputs("PPAPI_PROXY_PLUGIN : ", stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace ppapi_proxy

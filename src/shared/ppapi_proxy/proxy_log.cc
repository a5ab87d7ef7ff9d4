// The proxy's bridge to the platform log. While the platform log is not
// part of the build, fatal messages go to standard error in the log's
// fatal form (the message, then "LOG_FATAL abort exit") and end the
// process the same way.
#include "src/shared/ppapi_proxy/proxy_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if __has_include("platform/log.h")
#include "platform/log.h"
#define PROXY_HAVE_PLATFORM_LOG 1
#endif

namespace ppapi_proxy {

void ProxyLogStart() {
#ifdef PROXY_HAVE_PLATFORM_LOG
  vesk::VeskLogStart();
#endif
}

void ProxyLogFatal(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
#ifdef PROXY_HAVE_PLATFORM_LOG
  vesk::VeskLog(vesk::LOG_FATAL, "%s", message);
#else
  std::fputs(message, stderr);
  std::fputs("LOG_FATAL abort exit\n", stderr);
  std::fflush(stderr);
#endif
  // A fatal log message ends the process; this exit covers a log whose
  // fatal behaviour was replaced.
  std::exit(1);
}

}  // namespace ppapi_proxy

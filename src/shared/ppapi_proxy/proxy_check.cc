// The fatal check and the path markers: what they print and how they end
// the process.
#include "src/shared/ppapi_proxy/proxy_check.h"

#include <cstdio>
#include <cstdlib>

#include "src/shared/ppapi_proxy/proxy_log.h"

namespace ppapi_proxy {

void ProxyCheckFailed(const char* file, int line, const char* condition) {
  ProxyLogFatal("Fatal error in file %s, line %d: !(%s)\n", file, line,
                condition);
}

void ProxyUntestedPath(const char* file, int line) {
  std::fprintf(stderr, "%s:%d: reached untested code\n", file, line);
  std::exit(1);
}

void ProxyUnreachablePath(const char* file, int line) {
  std::fprintf(stderr, "%s:%d: should not reach here\n", file, line);
  std::exit(1);
}

}  // namespace ppapi_proxy

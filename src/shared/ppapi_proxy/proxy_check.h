// The proxy's fatal check and path markers. Each source file that uses them
// defines kProxySourceFile, the name its messages print.
//
//   PROXY_CHECK(condition)  logs "Fatal error in file %s, line %d: !(%s)\n" at
//                           the log's fatal level, which ends the process.
//   UNTESTED_PATH()         prints "%s:%d: reached untested code\n" on
//                           standard error and exits with status 1.
//   UNREACHABLE_PATH()      the same with "%s:%d: should not reach here\n".
//
// These guard the proxy's own rules; bytes from the browser are never
// checked with them.
#ifndef SRC_SHARED_PPAPI_PROXY_PROXY_CHECK_H_
#define SRC_SHARED_PPAPI_PROXY_PROXY_CHECK_H_

namespace ppapi_proxy {

[[noreturn]] void ProxyCheckFailed(const char* file, int line,
                                   const char* condition);
[[noreturn]] void ProxyUntestedPath(const char* file, int line);
[[noreturn]] void ProxyUnreachablePath(const char* file, int line);

// The names printed by the markers, one per source unit.
constexpr char kPluginGlobalsFile[] =
    "src/shared/ppapi_proxy/plugin_globals.cc";
constexpr char kPluginCoreFile[] = "src/shared/ppapi_proxy/plugin_core.cc";
constexpr char kPluginPpbInstanceFile[] =
    "src/shared/ppapi_proxy/plugin_ppb_instance.cc";
constexpr char kPluginPpbUrlLoaderFile[] =
    "src/shared/ppapi_proxy/plugin_ppb_url_loader.cc";
constexpr char kPluginPpbUrlRequestInfoFile[] =
    "src/shared/ppapi_proxy/plugin_ppb_url_request_info.cc";

}  // namespace ppapi_proxy

#define PROXY_CHECK(condition)                                                 \
  do {                                                                         \
    if (!(condition)) {                                                        \
      ::ppapi_proxy::ProxyCheckFailed(kProxySourceFile, __LINE__, #condition); \
    }                                                                          \
  } while (0)

#define UNTESTED_PATH() \
  ::ppapi_proxy::ProxyUntestedPath(kProxySourceFile, __LINE__)

#define UNREACHABLE_PATH() \
  ::ppapi_proxy::ProxyUnreachablePath(kProxySourceFile, __LINE__)

#endif  // SRC_SHARED_PPAPI_PROXY_PROXY_CHECK_H_

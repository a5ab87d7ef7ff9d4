# The proxy library (core and vars), the program entry of module
# executables, the proxy's test binary and the test module executable.
set(_proxy_deps srpc_methods vesk_srpc vesk_platform ppapi_wire ppapi_c)
vesk_module_library(ppapi_proxy
  SOURCES ${PROXY_CORE_SOURCES} ${PROXY_VAR_SOURCES}
  DEPS ${_proxy_deps})

# main() calling ModuleRuntimeMain; a module executable links this, the
# proxy, and its own application (which supplies the three PPP_ entry
# points).
vesk_module_library(ppapi_proxy_main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_main.cc
  DEPS ppapi_proxy)

# A small application on the three entry points and "PPP_Instance;0.4", so
# that the whole module process can be started and driven.
vesk_module_executable(proxy_test_module
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing/proxy_test_module.cc
  DEPS ppapi_proxy_main ppapi_proxy)

vesk_module_test(proxy_tests
  SOURCES ${PROXY_CORE_TESTS} ${PROXY_VAR_TESTS}
  DEPS ${_proxy_deps} ppapi_proxy
  LIBS Threads::Threads)

# A module that tries what its confinement forbids (files, sockets, fork,
# exec, foreign descriptors) and reports each result, for the host's
# confinement tests.
vesk_module_executable(confined_test_module
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing/confined_test_module.cc
  DEPS ppapi_proxy_main ppapi_proxy)
# The module's decoding of the browser's var arrays.
vesk_fuzz_target(plugin_var_codec_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_var_codec_fuzzer.cc
  DEPS ppapi_proxy)

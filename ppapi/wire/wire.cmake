# The byte format of encoded vars and ObjectRefs, shared by the module and the
# host; plain bytes in, plain values out, no module memory. Its tests run in
# proxy_tests (see src/shared/ppapi_proxy/proxy_vars.cmake).
vesk_module_library(ppapi_wire
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/var_wire.cc
  DEPS ppapi_c)

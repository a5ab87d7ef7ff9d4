# The concrete methods between module and browser: the module's signature
# list (header only) and the client routines of the browser methods.
vesk_module_library(srpc_methods
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods.cc
  DEPS vesk_srpc)

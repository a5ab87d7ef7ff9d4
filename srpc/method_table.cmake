# The concrete methods between module and browser: the module's signature
# list (header only) and the client routines of the browser methods.
vesk_module_library(srpc_methods
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods.cc
  DEPS vesk_srpc)

# The client routines' tests run in srpc_tests, against a recording peer.
foreach(suffix "" ${VESK_EXTRA_SUFFIX})
  target_sources(srpc_tests${suffix} PRIVATE
                 ${CMAKE_CURRENT_LIST_DIR}/browser_methods_test.cc)
  target_link_libraries(srpc_tests${suffix} PUBLIC srpc_methods${suffix})
endforeach()

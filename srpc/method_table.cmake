# The concrete methods between module and browser: the module's signature
# list (header only) and the client routines of the browser methods.
vesk_module_library(srpc_methods
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods.cc
  DEPS vesk_srpc)

# The client routines' tests run in srpc_tests. They still drive the routines
# through the proxy's fake browser, so srpc_tests links that test helper and
# the proxy it starts (drop both once the tests no longer use it).
foreach(_suffix "" ${VESK_EXTRA_SUFFIX})
  target_sources(srpc_tests${_suffix} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods_test.cc
    ${CMAKE_SOURCE_DIR}/src/shared/ppapi_proxy/testing/fake_browser.cc)
  target_link_libraries(srpc_tests${_suffix} PUBLIC
    srpc_methods${_suffix} ppapi_proxy${_suffix})
endforeach()

# The concrete methods between module and browser: the module's signature
# list (header only) and the client routines of the browser methods.
vesk_module_library(srpc_methods
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods.cc
  DEPS vesk_srpc)

# The client routines' tests run in srpc_tests. They still drive the routines
# through the proxy's fake browser, so srpc_tests links that test helper, the
# proxy it can start and the fake module entry points the proxy calls (drop
# all three once the tests no longer use the fake browser).
set(_proxy_testing ${CMAKE_SOURCE_DIR}/src/shared/ppapi_proxy/testing)
foreach(_suffix "" ${VESK_EXTRA_SUFFIX})
  target_sources(srpc_tests${_suffix} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/browser_methods_test.cc
    ${_proxy_testing}/fake_browser.cc
    ${_proxy_testing}/fake_module.cc)
  target_link_libraries(srpc_tests${_suffix} PUBLIC
    srpc_methods${_suffix} ppapi_proxy${_suffix})
endforeach()

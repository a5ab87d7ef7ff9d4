# The var interface, the var codec, browser-object proxies and the handlers
# of the browser's object requests; built into ppapi_proxy by
# proxy_targets.cmake. The var byte format comes from ppapi_wire.
list(APPEND PROXY_VAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var.cc
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_codec.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_stub_rpc_server.cc)

list(APPEND PROXY_VAR_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_codec_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_proxy_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_stub_rpc_server_test.cc)

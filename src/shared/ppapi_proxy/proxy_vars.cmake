# The var interface, the var codec, browser-object proxies and the handlers
# of the browser's object requests; built into ppapi_proxy by
# proxy_targets.cmake. The var byte format comes from ppapi_wire, whose tests
# run in proxy_tests as well.
list(APPEND PROXY_VAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var.cc
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_codec.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_proxy.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_stub_rpc_server.cc)

list(APPEND PROXY_VAR_TESTS
  ${CMAKE_SOURCE_DIR}/ppapi/wire/var_wire_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/plugin_var_codec_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_proxy_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/object_stub_rpc_server_test.cc)

# ppapi_proxy is made after this file is read; link the wire codec into
# both flavours once the directory is complete.
function(_proxy_vars_link_wire)
  foreach(_suffix "" "_i386")
    if(TARGET ppapi_proxy${_suffix} AND TARGET ppapi_wire${_suffix})
      target_link_libraries(ppapi_proxy${_suffix} PUBLIC ppapi_wire${_suffix})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL _proxy_vars_link_wire)

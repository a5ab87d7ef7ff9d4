# The proxy core: start-up, globals and the interface registry, the
# lifecycle handlers and the module's handler table, resource tracking, and
# the PPB tables (core, 2D graphics, image data, instance, and audio, URL
# loading, and the fixed buffer and 3D tables). Built into ppapi_proxy by
# proxy_targets.cmake.
set(_proxy ${CMAKE_CURRENT_LIST_DIR})
list(APPEND PROXY_CORE_SOURCES
  ${_proxy}/callback_registry.cc
  ${_proxy}/completion_callback_rpc_server.cc
  ${_proxy}/module_confinement.cc
  ${_proxy}/module_handler_table.cc
  ${_proxy}/module_runtime_main.cc
  ${_proxy}/plugin_audio.cc
  ${_proxy}/plugin_audio_config.cc
  ${_proxy}/plugin_buffer.cc
  ${_proxy}/plugin_core.cc
  ${_proxy}/plugin_globals.cc
  ${_proxy}/plugin_graphics_2d.cc
  ${_proxy}/plugin_graphics_3d.cc
  ${_proxy}/plugin_image_data.cc
  ${_proxy}/plugin_ppb_audio.cc
  ${_proxy}/plugin_ppb_instance.cc
  ${_proxy}/plugin_ppb_url_loader.cc
  ${_proxy}/plugin_ppb_url_request_info.cc
  ${_proxy}/plugin_ppb_url_response_info.cc
  ${_proxy}/ppp_audio_rpc_server.cc
  ${_proxy}/ppp_instance_rpc_server.cc
  ${_proxy}/ppp_rpc_server.cc
  ${_proxy}/proxy_check.cc
  ${_proxy}/proxy_log.cc
  ${_proxy}/proxy_trace.cc
  ${_proxy}/resource_registry.cc
  ${_proxy}/upcall_connection.cc)

list(APPEND PROXY_CORE_TESTS
  ${_proxy}/testing/fake_browser.cc
  ${_proxy}/testing/fake_module.cc
  ${_proxy}/callback_registry_test.cc
  ${_proxy}/module_handler_table_test.cc
  ${_proxy}/plugin_audio_test.cc
  ${_proxy}/plugin_core_test.cc
  ${_proxy}/plugin_fixed_tables_test.cc
  ${_proxy}/plugin_globals_test.cc
  ${_proxy}/plugin_graphics_2d_test.cc
  ${_proxy}/plugin_image_data_test.cc
  ${_proxy}/plugin_ppb_instance_test.cc
  ${_proxy}/plugin_ppb_url_test.cc
  ${_proxy}/ppp_instance_rpc_server_test.cc
  ${_proxy}/ppp_rpc_server_test.cc
  ${_proxy}/test_module_executable_test.cc)

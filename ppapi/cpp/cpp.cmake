# The object layer: module and instance framework, pp::Var and the
# scriptable-object base, resource wrappers and geometry values. It reaches
# the browser only through the interface getter handed to
# PPP_InitializeModule.
set(_cpp ${CMAKE_CURRENT_SOURCE_DIR}/cpp)
vesk_module_library(ppapi_cpp
  SOURCES
    ${_cpp}/audio.cc
    ${_cpp}/audio_config.cc
    ${_cpp}/check.cc
    ${_cpp}/file_ref_dev.cc
    ${_cpp}/graphics_2d.cc
    ${_cpp}/image_data.cc
    ${_cpp}/instance.cc
    ${_cpp}/instance_interface.cc
    ${_cpp}/interface_cache.cc
    ${_cpp}/module.cc
    ${_cpp}/module_entry_points.cc
    ${_cpp}/rect.cc
    ${_cpp}/resource.cc
    ${_cpp}/scriptable_object.cc
    ${_cpp}/scriptable_object_class.cc
    ${_cpp}/size.cc
    ${_cpp}/url_loader.cc
    ${_cpp}/url_request_info.cc
    ${_cpp}/url_response_info.cc
    ${_cpp}/var.cc
    ${_cpp}/var_exception_slot.cc
  DEPS ppapi_c
  LIBS Threads::Threads)

# Fake browser tables for tests of the object layer and the application.
vesk_module_library(ppapi_cpp_fake_browser
  SOURCES ${_cpp}/testing/fake_browser.cc
  DEPS ppapi_cpp)

vesk_module_test(cpp_tests
  SOURCES
    ${_cpp}/audio_test.cc
    ${_cpp}/geometry_test.cc
    ${_cpp}/module_test.cc
    ${_cpp}/resource_test.cc
    ${_cpp}/scriptable_object_test.cc
    ${_cpp}/test_module.cc
    ${_cpp}/testing/death_test.cc
    ${_cpp}/url_loader_test.cc
    ${_cpp}/var_test.cc
  DEPS ppapi_cpp_fake_browser ppapi_cpp)

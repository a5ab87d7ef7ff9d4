# The tone application on the object layer: the settings load, the instance
# and the script object (library tone_app), the module executables, and the
# application's tests (added to tone_tests).
#
# tone_module.cc holds pp::CreateModule(), which the object layer calls; it
# is compiled into each program rather than archived, so that the archives
# link in one pass (proxy -> object layer -> application).
set(_app ${CMAKE_CURRENT_SOURCE_DIR})
vesk_module_library(tone_app
  SOURCES
    ${_app}/settings_load.cc
    ${_app}/tone_instance.cc
    ${_app}/tone_scriptable_object.cc
  DEPS ppapi_cpp tone_logic)

vesk_module_executable(tone_module
  SOURCES ${_app}/tone_module.cc
  DEPS ppapi_proxy_main tone_app ppapi_proxy ppapi_cpp tone_logic)

foreach(_suffix "" ${VESK_EXTRA_SUFFIX})
  target_sources(tone_tests${_suffix} PRIVATE
    ${_app}/tone_module.cc
    ${_app}/tone_module_test.cc)
  target_link_libraries(tone_tests${_suffix} PUBLIC
    tone_app${_suffix} ppapi_cpp_fake_browser${_suffix}
    ppapi_cpp${_suffix} tone_logic${_suffix})
endforeach()

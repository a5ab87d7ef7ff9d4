# The particle application on the object layer: the instance, its SSE2
# variant and the script object (library particle_app), the module
# executables, and the application's tests (added to particle_tests).
#
# particle_module.cc holds pp::CreateModule(), which the object layer calls;
# it is compiled into each program rather than archived, so that the
# archives link in one pass (proxy -> object layer -> application).
set(_app ${CMAKE_CURRENT_SOURCE_DIR})
vesk_module_library(particle_app
  SOURCES
    ${_app}/particle_pp_instance.cc
    ${_app}/particle_pp_instance_sse2.cc
    ${_app}/particle_pp_scriptable_object.cc
  DEPS ppapi_cpp particle_kernels)

vesk_module_executable(particle_module
  SOURCES ${_app}/particle_module.cc
  DEPS ppapi_proxy_main particle_app ppapi_proxy ppapi_cpp particle_kernels)

foreach(_suffix "" ${VESK_EXTRA_SUFFIX})
  target_sources(particle_tests${_suffix} PRIVATE
    ${_app}/particle_module.cc
    ${_app}/particle_module_test.cc)
  target_link_libraries(particle_tests${_suffix} PUBLIC
    particle_app${_suffix} ppapi_cpp_fake_browser${_suffix}
    ppapi_cpp${_suffix} particle_kernels${_suffix})
endforeach()

# The particle module recording its session, to seed the fuzzers of the
# module's server loop and of the host's services (x86-64 only).
add_executable(recording_particle_module
  ${CMAKE_SOURCE_DIR}/src/shared/ppapi_proxy/testing/recording_module_main.cc
  ${_app}/particle_module.cc)
target_include_directories(recording_particle_module PRIVATE
  ${CMAKE_SOURCE_DIR})
target_link_libraries(recording_particle_module PRIVATE
  vesk_scripted_runtime particle_app ppapi_proxy ppapi_cpp particle_kernels)

# The module's server loop with the particle application behind it.
vesk_fuzz_target(module_server_fuzzer
  SOURCES
    ${CMAKE_SOURCE_DIR}/src/shared/ppapi_proxy/module_server_fuzzer.cc
    ${_app}/particle_module.cc
  DEPS vesk_scripted_runtime particle_app ppapi_proxy ppapi_cpp
       particle_kernels)

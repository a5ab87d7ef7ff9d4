# The end-to-end frame benchmark: the host's headless frame path with the
# x86-64 particle module, beside the particle kernels called directly in the
# same run. A host-side program (it links the host's core and the x86-64
# kernels); run by hand, results in bench/README.md.
if(VESK_BUILD_HOST)
  add_executable(bench_frames ${CMAKE_CURRENT_LIST_DIR}/bench_frames.cc)
  target_include_directories(bench_frames PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_frames PRIVATE vesk_host_browser particle_kernels)
  add_dependencies(bench_frames particle_module)
endif()

# The particle kernel benchmark: a program in both module flavours, run by
# hand (results in bench/README.md), not a test.
vesk_module_executable(bench_particle_kernels
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_particle_kernels.cc
  DEPS particle_kernels)
# The floors are plain loops; -O3 lets the compiler vectorise them so that
# they are the fastest plain passes over the same bytes. The kernels keep the
# library's own flags.
foreach(suffix "" ${VESK_EXTRA_SUFFIX})
  target_compile_options(bench_particle_kernels${suffix} PRIVATE -O3)
endforeach()

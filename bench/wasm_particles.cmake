# The WebAssembly peers of the particle page (bench/wasm/): the SSE2 kernel's
# step in C with 128-bit SIMD, built once alone and once with shared memory
# for workers, when clang and wasm-ld are present. The test wasm_particles
# runs both in node against the SSE2 kernel, whose records and frames come
# from particle_reference; wasm_pages runs their pages in headless Chromium.
add_executable(particle_reference
  ${CMAKE_CURRENT_SOURCE_DIR}/particle_reference.cc)
target_include_directories(particle_reference PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(particle_reference PRIVATE particle_kernels)

set(wasm_source_dir ${CMAKE_CURRENT_SOURCE_DIR}/wasm)
set(wasm_output_dir ${CMAKE_BINARY_DIR}/bench/wasm)
find_program(VESK_WASM_CLANG NAMES clang clang-14)
find_program(VESK_WASM_LD NAMES wasm-ld wasm-ld-14)
find_program(VESK_NODE NAMES node nodejs)

set(wasm_skip_reason "")
if(NOT VESK_WASM_CLANG OR NOT VESK_WASM_LD)
  set(wasm_skip_reason "clang or wasm-ld not found (Debian packages clang, lld)")
else()
  # clang without a wasm32 back end cannot build the module.
  execute_process(
    COMMAND ${VESK_WASM_CLANG} --target=wasm32 -msimd128 -x c -c -o /dev/null -
    INPUT_FILE /dev/null RESULT_VARIABLE wasm_probe OUTPUT_QUIET ERROR_QUIET)
  if(NOT wasm_probe EQUAL 0)
    set(wasm_skip_reason "${VESK_WASM_CLANG} cannot compile for wasm32")
  endif()
endif()
if(NOT VESK_NODE AND wasm_skip_reason STREQUAL "")
  set(wasm_skip_reason "node not found")
endif()

if(wasm_skip_reason STREQUAL "")
  # No C library: the module brings its own few helpers. No fused
  # multiply-add exists in WebAssembly, so every product is rounded alone,
  # as in the SSE2 kernel.
  set(wasm_cflags --target=wasm32 -msimd128 -O3 -nostdlib -std=c11
      -Wall -Wextra -Werror)
  # The threaded module imports its memory, shared, at most 1 GiB (16384
  # pages; particles_threads.mjs creates it with that maximum).
  set(wasm_thread_link --import-memory --shared-memory
      --max-memory=1073741824)
  add_custom_command(
    OUTPUT ${wasm_output_dir}/particles.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wasm_output_dir}
    COMMAND ${VESK_WASM_CLANG} ${wasm_cflags} -c ${wasm_source_dir}/particles.c
            -o ${wasm_output_dir}/particles.o
    DEPENDS ${wasm_source_dir}/particles.c VERBATIM)
  add_custom_command(
    OUTPUT ${wasm_output_dir}/particles.wasm
    COMMAND ${VESK_WASM_LD} --no-entry --export-dynamic
            ${wasm_output_dir}/particles.o -o ${wasm_output_dir}/particles.wasm
    DEPENDS ${wasm_output_dir}/particles.o VERBATIM)
  add_custom_command(
    OUTPUT ${wasm_output_dir}/particles_threads.o
           ${wasm_output_dir}/stack_pointer.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wasm_output_dir}
    COMMAND ${VESK_WASM_CLANG} ${wasm_cflags} -matomics -mbulk-memory
            -DPARTICLES_THREADS -c ${wasm_source_dir}/particles.c
            -o ${wasm_output_dir}/particles_threads.o
    COMMAND ${VESK_WASM_CLANG} --target=wasm32 -matomics -mbulk-memory
            -c ${wasm_source_dir}/stack_pointer.s
            -o ${wasm_output_dir}/stack_pointer.o
    DEPENDS ${wasm_source_dir}/particles.c ${wasm_source_dir}/stack_pointer.s
    VERBATIM)
  add_custom_command(
    OUTPUT ${wasm_output_dir}/particles_threads.wasm
    COMMAND ${VESK_WASM_LD} --no-entry --export-dynamic ${wasm_thread_link}
            ${wasm_output_dir}/particles_threads.o
            ${wasm_output_dir}/stack_pointer.o
            -o ${wasm_output_dir}/particles_threads.wasm
    DEPENDS ${wasm_output_dir}/particles_threads.o
            ${wasm_output_dir}/stack_pointer.o VERBATIM)
  add_custom_target(wasm_particles ALL DEPENDS
    ${wasm_output_dir}/particles.wasm ${wasm_output_dir}/particles_threads.wasm)

  add_test(NAME wasm_particles
    COMMAND ${VESK_NODE} ${wasm_source_dir}/wasm_particles_test.mjs
            ${wasm_output_dir} $<TARGET_FILE:particle_reference>)
  add_test(NAME wasm_pages
    COMMAND ${VESK_NODE} ${wasm_source_dir}/wasm_pages_test.mjs
            ${wasm_output_dir})
else()
  message(STATUS "WebAssembly particles not built: ${wasm_skip_reason}")
  foreach(test_name wasm_particles wasm_pages)
    add_test(NAME ${test_name}
      COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${wasm_skip_reason}")
  endforeach()
endif()
set_tests_properties(wasm_particles wasm_pages PROPERTIES SKIP_RETURN_CODE 77)
# The page test is heavy on the processors, like the other browser tests.
set_tests_properties(wasm_pages PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

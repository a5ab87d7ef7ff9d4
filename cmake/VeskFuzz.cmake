# Fuzz targets and their replay.
#
#   vesk_fuzz_target(name SOURCES ... [DEPS ...] [LIBS ...] [NATIVE])
#       A fuzz target: SOURCES define LLVMFuzzerTestOneInput. Its kept
#       corpus is fuzz/corpus/<name>/ (the seeds and every input that ever
#       found a fault).
#       - Normal and sanitizer builds: the program <name>_replay runs the
#         target once on every file of the corpus, registered with ctest as
#         test "<name>_replay" (and "<name>_replay_i386" for module-side
#         targets when the 32-bit flavour is built). No clang needed.
#       - VESK_FUZZ builds (clang): the libFuzzer program <name>, which
#         ./fuzz.sh runs.
#       DEPS are module-side libraries (linked per flavour, as with
#       vesk_module_executable); NATIVE marks a host target (x86-64 only,
#       LIBS linked as given).
#
# VESK_FUZZ turns on coverage instrumentation for the whole build
# (-fsanitize=fuzzer-no-link with AddressSanitizer and UBSan) and is
# x86-64 only.

set(VESK_FUZZ_CORPUS_ROOT ${CMAKE_SOURCE_DIR}/fuzz/corpus)
set(VESK_FUZZ_REPLAY_MAIN ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cc)

function(vesk_fuzz_target name)
  cmake_parse_arguments(ARG "NATIVE" "" "SOURCES;DEPS;LIBS" ${ARGN})
  set(corpus ${VESK_FUZZ_CORPUS_ROOT}/${name})
  if(VESK_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    foreach(dep IN LISTS ARG_DEPS)
      target_link_libraries(${name} PRIVATE ${dep})
    endforeach()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(ARG_NATIVE)
    add_executable(${name}_replay ${ARG_SOURCES} ${VESK_FUZZ_REPLAY_MAIN})
    target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS} ${ARG_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
    return()
  endif()
  vesk_module_executable(${name}_replay
    SOURCES ${ARG_SOURCES} ${VESK_FUZZ_REPLAY_MAIN}
    DEPS ${ARG_DEPS} LIBS ${ARG_LIBS})
  foreach(suffix "" ${VESK_EXTRA_SUFFIX})
    add_test(NAME ${name}_replay${suffix}
             COMMAND ${name}_replay${suffix} ${corpus})
  endforeach()
endfunction()

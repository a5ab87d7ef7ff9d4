# The kit test, run by ctest as `cmake -P` (see kit_test.cmake):
#   1. installs the build into a fresh staging prefix and moves it elsewhere,
#      so that only a relocatable installation passes;
#   2. checks that no installed file names the build or source tree;
#   3. compiles every installed header from the installation alone, in both
#      flavours;
#   4. copies the installed examples/hello and builds it with its own
#      build.sh against the moved installation (hello and hello_i386);
#   5. runs the example's hello.page on both flavours in the installed
#      vesk-host, headless (its expectations fail the run);
#   6. runs CHECK_PROGRAM, which drives both flavours through the host,
#      checks the frames the headless runs wrote, and drives the installed
#      vesk-host through the example's serve.sh.
# Inputs: BUILD_DIR, CHECK_PROGRAM, CXX.
cmake_minimum_required(VERSION 3.20)

set(work ${BUILD_DIR}/kit-test)
set(staging ${work}/staging)
set(prefix ${work}/moved-prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# Runs the command, failing the test with its output when it fails.
function(run what)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${work})
  endif()
  execute_process(COMMAND ${ARG_COMMAND}
                  WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                      --prefix ${staging})
file(RENAME ${staging} ${prefix})

# Nothing installed may point back into the build: the CMake package, the
# headers and the pages are read where they are installed.
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
file(GLOB_RECURSE text_files
     ${prefix}/lib/cmake/*.cmake ${prefix}/include/*.h ${prefix}/share/*)
foreach(file IN LISTS text_files)
  file(READ ${file} text)
  foreach(tree ${BUILD_DIR} ${source_dir} ${staging})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}")
    endif()
  endforeach()
endforeach()

# Every installed header, in one translation unit, from the installation
# alone (no source tree on the include path).
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/vesk
     ${prefix}/include/vesk/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers installed under ${prefix}/include/vesk")
endif()
set(all_headers "")
foreach(header IN LISTS headers)
  string(APPEND all_headers "#include \"${header}\"\n")
endforeach()
file(WRITE ${work}/all_headers.cc "${all_headers}")
foreach(flags "-m64" "-m32;-msse2;-mfpmath=sse")
  run("installed headers (${flags})"
      COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror -fsyntax-only
              ${flags} -I${prefix}/include/vesk ${work}/all_headers.cc)
endforeach()

# The example as a module author gets it, built with its own script.
file(COPY ${prefix}/share/doc/vesk/examples/hello DESTINATION ${work})
run("hello built against the kit"
    COMMAND ${CMAKE_COMMAND} -E env VESK_PREFIX=${prefix}
            sh ${work}/hello/build.sh
    WORKING_DIRECTORY ${work}/hello)
foreach(flavour hello hello_i386)
  if(NOT EXISTS ${work}/hello/build/${flavour})
    message(FATAL_ERROR "the example's build made no ${flavour}")
  endif()
endforeach()

foreach(flavour hello hello_i386)
  file(MAKE_DIRECTORY ${work}/hello/out-${flavour})
  run("hello.page on ${flavour} in the installed vesk-host"
      COMMAND ${prefix}/bin/vesk-host --headless hello.page
              ${work}/hello/build/${flavour} --out-dir out-${flavour}
      WORKING_DIRECTORY ${work}/hello)
endforeach()

run("hello driven through the host"
    COMMAND ${CMAKE_COMMAND} -E env
            VESK_HELLO_DIR=${work}/hello VESK_PREFIX=${prefix}
            ${CHECK_PROGRAM})

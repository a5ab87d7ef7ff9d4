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
#      vesk-host through the example's serve.sh;
#   7. has the installed vesk-new-module write a project (and refuse a bad
#      name and an existing folder), builds it with its README's command
#      against the moved installation (warnings as errors), plays its page
#      script on both flavours in the installed vesk-host and runs
#      NEW_MODULE_CHECK_PROGRAM, which checks the frames and serves the
#      project's page (with /vesk.js from the installation's own copy; the
#      project holds none).
# Inputs: BUILD_DIR, CHECK_PROGRAM, NEW_MODULE_CHECK_PROGRAM, CXX.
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

# A new project as vesk-new-module writes it.
set(new_name kit_new_module)
set(new_parent ${work}/new-module)
set(new_dir ${new_parent}/${new_name})
file(MAKE_DIRECTORY ${new_parent})
run("vesk-new-module ${new_name}"
    COMMAND ${prefix}/bin/vesk-new-module ${new_name}
    WORKING_DIRECTORY ${new_parent})
foreach(file CMakeLists.txt ${new_name}.cc ${new_name}.html ${new_name}.page
             README.md)
  if(NOT EXISTS ${new_dir}/${file})
    message(FATAL_ERROR "vesk-new-module wrote no ${file}")
  endif()
endforeach()
# The page gets /vesk.js from the host's own copy: the project holds none.
if(EXISTS ${new_dir}/vesk.js)
  message(FATAL_ERROR "vesk-new-module copied vesk.js into the project")
endif()
# Refusals: each exits 2 and makes nothing.
foreach(refused "${new_name}" "Upper" "1st" "a-b" "a/b" "../x" "test" "")
  execute_process(COMMAND ${prefix}/bin/vesk-new-module "${refused}"
                  WORKING_DIRECTORY ${new_parent}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE said)
  file(GLOB made RELATIVE ${new_parent} ${new_parent}/*)
  if(NOT result EQUAL 2 OR NOT made STREQUAL "${new_name}")
    message(FATAL_ERROR "vesk-new-module '${refused}' gave ${result} and left "
                        "${made}: ${said}")
  endif()
endforeach()
# The module source reaches the kit only through its public headers.
file(STRINGS ${new_dir}/${new_name}.cc includes REGEX "^#include \"")
foreach(line IN LISTS includes)
  if(NOT line MATCHES "^#include \"ppapi/(cpp|c)/[a-z0-9_]+\\.h\"$")
    message(FATAL_ERROR "${new_name}.cc includes more than the kit: ${line}")
  endif()
endforeach()
# The README's build command, run as it stands (with warnings as errors).
file(STRINGS ${new_dir}/README.md build_line REGEX "^    cmake -S \\. -B build")
string(STRIP "${build_line}" build_line)
string(FIND "${build_line}" "${prefix}" prefix_at)
if(NOT build_line MATCHES
   "^cmake -S \\. -B build -DCMAKE_PREFIX_PATH=.+ && cmake --build build$"
   OR prefix_at EQUAL -1)
  message(FATAL_ERROR "the README's build command is '${build_line}'")
endif()
run("${new_name} built against the kit"
    COMMAND ${CMAKE_COMMAND} -E env "CXXFLAGS=-Wall -Wextra -Werror"
            sh -c "${build_line}"
    WORKING_DIRECTORY ${new_dir})
foreach(flavour ${new_name} ${new_name}_i386)
  if(NOT EXISTS ${new_dir}/build/${flavour})
    message(FATAL_ERROR "the new project's build made no ${flavour}")
  endif()
  run("${new_name}.page on ${flavour} in the installed vesk-host"
      COMMAND ${prefix}/bin/vesk-host --headless ${new_name}.page
              build/${flavour} --out-dir out-${flavour}
      WORKING_DIRECTORY ${new_dir})
endforeach()
run("${new_name} checked"
    COMMAND ${CMAKE_COMMAND} -E env
            VESK_NEW_MODULE_DIR=${new_dir} VESK_NEW_MODULE_NAME=${new_name}
            VESK_PREFIX=${prefix}
            ${NEW_MODULE_CHECK_PROGRAM})

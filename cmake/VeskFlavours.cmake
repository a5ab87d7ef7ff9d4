# Helpers that build module-side code twice: the native x86-64 flavour under
# the given name and, when VESK_BUILD_I386 is on, the 32-bit x86 flavour
# under the name with "_i386". The 32-bit flavour is compiled with
# -m32 -msse2 -mfpmath=sse (SSE for all floating point, so that its results
# are bit-identical to the x86-64 flavour; x87 extended precision would
# differ) and linked with -m32.
#
#   vesk_module_library(name SOURCES ... [DEPS ...] [LIBS ...])
#       A static library per flavour. The source root is its public include
#       directory in the build tree (installed libraries get theirs from
#       cmake/install.cmake), and the 32-bit flags pass on to whatever links
#       name_i386.
#   vesk_module_executable(name SOURCES ... [DEPS ...] [LIBS ...])
#       A program per flavour, in build/bin. Where the kernel cannot run
#       32-bit programs, name_i386 carries qemu-i386 as its
#       CROSSCOMPILING_EMULATOR, through which ctest runs it.
#   vesk_module_test(name SOURCES ... [DEPS ...] [LIBS ...])
#       vesk_module_executable with the doctest main added, registered with
#       ctest once per flavour (tests "name" and "name_i386").
#   vesk_native_test(name SOURCES ... [LIBS ...])
#       A doctest program for native-only code (the host): x86-64 only, one
#       ctest test "name"; LIBS are linked as given.
#
# DEPS name module-side libraries by their base name; the helper links each
# flavour against the matching flavour of every dependency. Other libraries
# (Threads::Threads, PNG::PNG) go to LIBS and are linked to every flavour as
# given. Every test runs with VESK_BIN_DIR set to build/bin, where it finds
# the programs it starts.
#
# To add to both flavours of a target afterwards, loop over
#   foreach(suffix "" ${VESK_EXTRA_SUFFIX})
# VESK_EXTRA_SUFFIX is "_i386" when the 32-bit flavour is built and empty
# otherwise (the sanitizer build is x86-64 only).

set(VESK_I386_FLAGS -m32 -msse2 -mfpmath=sse)
set(VESK_DOCTEST_MAIN ${CMAKE_SOURCE_DIR}/cmake/doctest_main.cc)
find_package(Threads REQUIRED)

# Decide how 32-bit programs run here: natively where the kernel allows it,
# otherwise under qemu-i386.
set(VESK_I386_EMULATOR "")
if(VESK_BUILD_I386)
  set(_probe_dir ${CMAKE_BINARY_DIR}/i386_probe)
  file(WRITE ${_probe_dir}/probe.cc "int main() { return 0; }\n")
  try_compile(_i386_compiles ${_probe_dir}/build ${_probe_dir}/probe.cc
              COMPILE_DEFINITIONS -m32
              LINK_OPTIONS -m32
              COPY_FILE ${_probe_dir}/probe)
  if(NOT _i386_compiles)
    message(FATAL_ERROR "cannot build 32-bit x86 programs: install g++-multilib")
  endif()
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _i386_native
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT _i386_native EQUAL 0)
    find_program(VESK_QEMU_I386 qemu-i386 REQUIRED)
    set(VESK_I386_EMULATOR ${VESK_QEMU_I386})
    message(STATUS "32-bit programs run under ${VESK_QEMU_I386}")
  else()
    message(STATUS "32-bit programs run natively")
  endif()
endif()

# Gives a target of the 32-bit flavour its flags; |scope| PUBLIC passes them
# on to whatever links the target. Both flavours keep frame pointers, which
# the module's crash report walks (platform/crash_handler.h).
function(_vesk_apply_flavour target suffix scope)
  target_compile_options(${target} ${scope} -fno-omit-frame-pointer
                         -mno-omit-leaf-frame-pointer)
  if(suffix STREQUAL "_i386")
    target_compile_options(${target} ${scope} ${VESK_I386_FLAGS})
    target_link_options(${target} ${scope} -m32)
  endif()
endfunction()

function(_vesk_link_deps target suffix)
  foreach(dep IN LISTS ARGN)
    target_link_libraries(${target} PUBLIC ${dep}${suffix})
  endforeach()
endfunction()

# The target-name suffix of the second flavour, when it is built. Loops run
# over foreach(suffix "" ${VESK_EXTRA_SUFFIX}): "" is the x86-64 flavour (a
# list variable could not hold that one empty element).
set(VESK_EXTRA_SUFFIX "")
if(VESK_BUILD_I386)
  set(VESK_EXTRA_SUFFIX "_i386")
endif()

function(vesk_module_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  foreach(suffix "" ${VESK_EXTRA_SUFFIX})
    add_library(${name}${suffix} STATIC ${ARG_SOURCES})
    target_include_directories(${name}${suffix} PUBLIC
                               $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
    _vesk_apply_flavour(${name}${suffix} "${suffix}" PUBLIC)
    _vesk_link_deps(${name}${suffix} "${suffix}" ${ARG_DEPS})
    target_link_libraries(${name}${suffix} PUBLIC ${ARG_LIBS})
  endforeach()
endfunction()

function(vesk_module_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  foreach(suffix "" ${VESK_EXTRA_SUFFIX})
    add_executable(${name}${suffix} ${ARG_SOURCES})
    target_include_directories(${name}${suffix} PRIVATE ${CMAKE_SOURCE_DIR})
    _vesk_apply_flavour(${name}${suffix} "${suffix}" PRIVATE)
    _vesk_link_deps(${name}${suffix} "${suffix}" ${ARG_DEPS})
    target_link_libraries(${name}${suffix} PRIVATE ${ARG_LIBS})
    if(suffix STREQUAL "_i386" AND VESK_I386_EMULATOR)
      set_target_properties(${name}${suffix} PROPERTIES
                            CROSSCOMPILING_EMULATOR ${VESK_I386_EMULATOR})
    endif()
  endforeach()
endfunction()

# One doctest binary per flavour, registered once each with ctest. The
# 32-bit binary runs under its CROSSCOMPILING_EMULATOR, if it has one.
function(vesk_module_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  vesk_module_executable(${name} SOURCES ${ARG_SOURCES} ${VESK_DOCTEST_MAIN}
                         DEPS ${ARG_DEPS} LIBS ${ARG_LIBS})
  foreach(suffix "" ${VESK_EXTRA_SUFFIX})
    add_test(NAME ${name}${suffix} COMMAND ${name}${suffix})
    set_tests_properties(${name}${suffix} PROPERTIES
                         ENVIRONMENT "VESK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endforeach()
endfunction()

# A test binary for native-only code (the host).
function(vesk_native_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${VESK_DOCTEST_MAIN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
                       ENVIRONMENT "VESK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

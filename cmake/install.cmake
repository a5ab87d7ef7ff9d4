# Install rules: the module kit, vesk-host and its web folder.
#
# The kit is what a module author builds against: the object layer
# (ppapi_cpp), the proxy with the module's program entry (ppapi_proxy,
# ppapi_proxy_main) and every library they link, in both flavours, exported
# as Vesk::<name> and Vesk::<name>_i386; the public headers of ppapi/c and
# ppapi/cpp; and the VeskModule package (VeskModuleConfig.cmake.in), whose
# vesk_add_module() links Vesk::module_runtime[_i386].
#
#   bin/                        vesk-host, particle_module[_i386],
#                               tone_module[_i386], vesk-new-module
#   include/vesk/ppapi/{c,cpp}/ the public headers
#   lib/vesk/                   the static libraries, both flavours
#   lib/cmake/VeskModule/       the CMake package
#   share/vesk/web/             the page library, the pages, hello.html
#   share/vesk/new-module/      vesk-new-module's templates
#   share/doc/vesk/             the guides and examples/hello
include(CMakePackageConfigHelpers)

set(VESK_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vesk)
set(VESK_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vesk)
set(VESK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeskModule)

# Object-layer headers that are the layer's own business; every other header
# of ppapi/cpp is public and installed (new ones too, without a change here).
set(VESK_INTERNAL_CPP_HEADERS
  check.h
  instance_interface.h
  interface_cache.h
  test_module.h
  var_exception_slot.h)

# Adds |target| and every library target it links, transitively, to the
# global list VESK_KIT_TARGETS. Imported targets (Threads::Threads) are
# found again by the package instead.
function(_vesk_kit_collect target)
  get_property(collected GLOBAL PROPERTY VESK_KIT_TARGETS)
  if(target IN_LIST collected)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY VESK_KIT_TARGETS ${target})
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    return()
  endif()
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        _vesk_kit_collect(${link})
      endif()
    endif()
  endforeach()
endfunction()

# Vesk::module_runtime: everything a module program links, in link order
# (program entry, proxy, object layer; the proxy calls the object layer's
# entry points).
foreach(suffix "" ${VESK_EXTRA_SUFFIX})
  add_library(vesk_module_runtime${suffix} INTERFACE)
  set_target_properties(vesk_module_runtime${suffix} PROPERTIES
                        EXPORT_NAME module_runtime${suffix})
  target_link_libraries(vesk_module_runtime${suffix} INTERFACE
    ppapi_proxy_main${suffix} ppapi_proxy${suffix} ppapi_cpp${suffix})
  target_compile_features(vesk_module_runtime${suffix} INTERFACE cxx_std_17)
  # Installed headers are found under include/vesk.
  target_include_directories(ppapi_c${suffix} INTERFACE
    $<INSTALL_INTERFACE:${VESK_INSTALL_INCLUDEDIR}>)
  _vesk_kit_collect(vesk_module_runtime${suffix})
endforeach()
get_property(_vesk_kit_targets GLOBAL PROPERTY VESK_KIT_TARGETS)

install(TARGETS ${_vesk_kit_targets}
  EXPORT VeskModuleTargets
  ARCHIVE DESTINATION ${VESK_INSTALL_LIBDIR})
install(EXPORT VeskModuleTargets
  NAMESPACE Vesk::
  DESTINATION ${VESK_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_SOURCE_DIR}/cmake/VeskModuleConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VeskModuleConfig.cmake
  INSTALL_DESTINATION ${VESK_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/VeskModuleConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/VeskModuleConfig.cmake
  ${CMAKE_BINARY_DIR}/VeskModuleConfigVersion.cmake
  DESTINATION ${VESK_INSTALL_CMAKEDIR})

# Headers: the directory rules are read at install time, so headers added
# later are installed as they come.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ppapi/c/
  DESTINATION ${VESK_INSTALL_INCLUDEDIR}/ppapi/c
  FILES_MATCHING PATTERN "*.h")
set(_vesk_cpp_header_rules FILES_MATCHING PATTERN "*.h"
    PATTERN "testing" EXCLUDE)
foreach(header IN LISTS VESK_INTERNAL_CPP_HEADERS)
  list(APPEND _vesk_cpp_header_rules PATTERN ${header} EXCLUDE)
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ppapi/cpp/
  DESTINATION ${VESK_INSTALL_INCLUDEDIR}/ppapi/cpp
  ${_vesk_cpp_header_rules})

# The host with the particle and tone modules beside it (its built-in
# modules), its web folder, and the example's page among the pages.
if(TARGET vesk-host)
  install(TARGETS vesk-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(suffix "" ${VESK_EXTRA_SUFFIX})
  install(TARGETS particle_module${suffix} tone_module${suffix}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/web/
  DESTINATION ${VESK_INSTALL_WEBDIR}
  PATTERN "*.md" EXCLUDE
  PATTERN "*_test.mjs" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/examples/hello/hello.html
  DESTINATION ${VESK_INSTALL_WEBDIR})

install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/docs/modules.md
  ${CMAKE_SOURCE_DIR}/host/web/PROTOCOL.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/hello
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  USE_SOURCE_PERMISSIONS
  PATTERN "build" EXCLUDE)

# vesk-new-module, which writes a new module project from the templates of
# kit/template/. It finds the templates, the guides and the installation
# itself relative to its own bin directory; those paths are filled in here
# (the script's template markers stay for it to fill).
set(VESK_INSTALL_TEMPLATEDIR ${CMAKE_INSTALL_DATADIR}/vesk/new-module)
file(READ ${CMAKE_SOURCE_DIR}/kit/vesk-new-module.in _vesk_new_module)
foreach(place
    "TEMPLATE;${CMAKE_INSTALL_PREFIX}/${VESK_INSTALL_TEMPLATEDIR}"
    "DOC;${CMAKE_INSTALL_FULL_DOCDIR}"
    "PREFIX;${CMAKE_INSTALL_PREFIX}")
  list(GET place 0 _vesk_what)
  list(GET place 1 _vesk_where)
  file(RELATIVE_PATH _vesk_relative ${CMAKE_INSTALL_FULL_BINDIR} ${_vesk_where})
  if(_vesk_relative STREQUAL "")
    set(_vesk_relative ".")
  endif()
  string(REPLACE "@VESK_${_vesk_what}_FROM_BIN@" "${_vesk_relative}"
         _vesk_new_module "${_vesk_new_module}")
endforeach()
# Written through a copy so that an unchanged script keeps its time stamp.
file(WRITE ${CMAKE_BINARY_DIR}/kit/vesk-new-module.tmp "${_vesk_new_module}")
configure_file(${CMAKE_BINARY_DIR}/kit/vesk-new-module.tmp
               ${CMAKE_BINARY_DIR}/kit/vesk-new-module COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/kit/vesk-new-module.in)
install(PROGRAMS ${CMAKE_BINARY_DIR}/kit/vesk-new-module
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/kit/template/
        DESTINATION ${VESK_INSTALL_TEMPLATEDIR})

# The plain interface types and tables: header-only, one target per flavour
# so that DEPS ppapi_c resolves to ppapi_c and ppapi_c_i386.
foreach(_ppapi_c_target ppapi_c ppapi_c_i386)
  add_library(${_ppapi_c_target} INTERFACE)
  target_include_directories(${_ppapi_c_target} INTERFACE
                             $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
endforeach()

# Every header compiles on its own, as C++ and as C, in both flavours.
file(GLOB _ppapi_c_headers RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/ppapi/c/*.h)
set(_ppapi_c_check_cc ${CMAKE_BINARY_DIR}/ppapi_c_headers_check.cc)
set(_ppapi_c_check_c ${CMAKE_BINARY_DIR}/ppapi_c_headers_check.c)
set(_ppapi_c_check_text "")
foreach(_header IN LISTS _ppapi_c_headers)
  string(APPEND _ppapi_c_check_text "#include \"${_header}\"\n")
endforeach()
file(GENERATE OUTPUT ${_ppapi_c_check_cc} CONTENT "${_ppapi_c_check_text}")
file(GENERATE OUTPUT ${_ppapi_c_check_c} CONTENT "${_ppapi_c_check_text}")
vesk_module_library(ppapi_c_headers_check
  SOURCES ${_ppapi_c_check_cc} ${_ppapi_c_check_c}
  DEPS ppapi_c)

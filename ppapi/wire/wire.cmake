# The byte format of encoded vars, ObjectRefs and input event records, shared
# by the module and the host; plain bytes in, plain values out, no module
# memory.
vesk_module_library(ppapi_wire
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/var_wire.cc
          ${CMAKE_CURRENT_LIST_DIR}/input_event_wire.cc
  DEPS ppapi_c)

vesk_module_test(wire_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/var_wire_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/input_event_wire_test.cc
  DEPS ppapi_wire)

vesk_fuzz_target(var_wire_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/var_wire_fuzzer.cc
  DEPS ppapi_wire)

vesk_fuzz_target(input_event_wire_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_event_wire_fuzzer.cc
  DEPS ppapi_wire)

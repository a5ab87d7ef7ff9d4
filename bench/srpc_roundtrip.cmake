# SRPC round trips against raw message-socket ping-pongs, across two
# processes (x86-64 only: the floor and the calls run on the same machine).
add_executable(bench_srpc_roundtrip
  ${CMAKE_CURRENT_SOURCE_DIR}/bench_srpc_roundtrip.cc)
target_include_directories(bench_srpc_roundtrip PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_srpc_roundtrip PRIVATE vesk_srpc)

// Fuzz target: the input event record checker shared by module and host.
// The input is one record's bytes (any length). Whatever decodes as a good
// record must encode again to exactly the same bytes and pass the field
// check; nothing may be read past the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppapi/wire/input_event_wire.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "input_event_wire_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly |size| bytes, so that a read past them is caught.
  std::vector<char> bytes(data, data + size);
  const uint32_t length =
      size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  PP_InputEvent event;
  const ppapi_wire::InputEventFault fault = ppapi_wire::DecodeInputEvent(
      bytes.empty() ? nullptr : bytes.data(), length, &event);
  Require(ppapi_wire::DescribeInputEventFault(fault) != nullptr,
          "a fault without a description");
  if (fault != ppapi_wire::InputEventFault::kNone) return 0;
  Require(size == ppapi_wire::kInputEventSize, "a good record of another size");
  Require(ppapi_wire::CheckInputEvent(event) ==
              ppapi_wire::InputEventFault::kNone,
          "a decoded record fails the field check");
  char encoded[ppapi_wire::kInputEventSize];
  ppapi_wire::EncodeInputEvent(event, encoded);
  Require(std::memcmp(encoded, bytes.data(), sizeof(encoded)) == 0,
          "a good record encodes to other bytes");
  return 0;
}

// Fuzz target: the var wire decoder shared by module and host. The first
// byte is the element count, the rest the encoded elements. Whatever
// decodes must encode again to the same size and decode to the same values
// (a bool as its encoding defines it: true is 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppapi/wire/var_wire.h"

namespace {

using ppapi_wire::WireVar;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "var_wire_fuzzer: %s\n", what);
  std::abort();
}

bool SameVar(const WireVar& a, const WireVar& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ppapi_wire::kWireBool:
      // Decoding keeps byte 4 as it came; encoding writes true only for 1.
      return (a.as_bool == 1) == (b.as_bool == 1);
    case ppapi_wire::kWireInt32:
      return a.as_int == b.as_int;
    case ppapi_wire::kWireDouble:
      return std::memcmp(&a.as_double, &b.as_double, sizeof(double)) == 0;
    case ppapi_wire::kWireString:
      return a.string_length == b.string_length &&
             std::memcmp(a.string_bytes, b.string_bytes, a.string_length) ==
                 0;
    case ppapi_wire::kWireObject:
      return a.object.object_id == b.object.object_id &&
             a.object.pid == b.object.pid;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > ppapi_wire::kWireVarBufferSize) return 0;
  uint32_t count = data[0];
  // The bytes in a buffer of their own, so that a read past them is seen.
  std::vector<char> bytes(data + 1, data + size);
  uint32_t byte_count = static_cast<uint32_t>(bytes.size());
  std::vector<WireVar> vars(count == 0 ? 1 : count);
  // One element alone, then the whole array.
  WireVar one;
  uint32_t one_size = 0;
  if (ppapi_wire::DecodeWireVar(bytes.data(), byte_count, &one, &one_size)) {
    Require(one_size >= ppapi_wire::kWireMinElementSize &&
                one_size <= byte_count && one_size % 8 == 0,
            "one element's size is outside the bytes");
  }
  ObjectRef ref;
  ppapi_wire::DecodeObjectRef(bytes.data(), byte_count, &ref);
  if (!ppapi_wire::DecodeWireVars(bytes.data(), byte_count, count,
                                  vars.data())) {
    return 0;
  }
  uint32_t total = 0;
  Require(ppapi_wire::WireVarsSize(vars.data(), count, &total),
          "decoded vars have no encoded size");
  Require(total <= byte_count, "decoded vars encode larger than they came");
  std::vector<char> encoded(total == 0 ? 1 : total);
  uint32_t written = 0;
  Require(ppapi_wire::EncodeWireVars(vars.data(), count, encoded.data(), total,
                                     &written) &&
              written == total,
          "decoded vars do not encode again");
  std::vector<WireVar> again(count == 0 ? 1 : count);
  Require(ppapi_wire::DecodeWireVars(encoded.data(), total, count,
                                     again.data()),
          "re-encoded vars do not decode");
  for (uint32_t i = 0; i < count; ++i) {
    Require(SameVar(vars[i], again[i]), "a var changed in a round trip");
  }
  return 0;
}

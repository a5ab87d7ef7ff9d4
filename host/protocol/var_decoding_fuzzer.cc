// Fuzz target: the host's decoding of values, from both of its peers. After
// one mode byte the input is
//   mode 0  a module's encoded vars (the next byte is the count): whatever
//           DecodeScriptValues accepts must encode again to the same bytes
//   mode 1  a page's JSON message: its "args" go through ValuesFromPage,
//           back through ValuesToPage and out as socket text
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/protocol/json_var.h"
#include "host/protocol/page_objects.h"
#include "host/objects/script_value.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "var_decoding_fuzzer: %s\n", what);
  std::abort();
}

void FromModule(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > 65536) return;
  uint32_t byte_count = static_cast<uint32_t>(size - 1);
  uint32_t count = data[0];
  if (count > byte_count / 8) count = byte_count / 8;
  std::vector<char> bytes(data + 1, data + size);
  std::vector<vesk_host::ScriptValue> values;
  std::string error;
  if (count == 1) {
    vesk_host::ScriptValue one;
    vesk_host::DecodeScriptValue(bytes.data(), byte_count, &one, &error);
  }
  if (!vesk_host::DecodeScriptValues(bytes.data(), byte_count, count, &values,
                                     &error)) {
    Require(!error.empty(), "a refused value has no error");
    return;
  }
  Require(values.size() == count, "decoded the wrong number of values");
  std::string encoded;
  Require(vesk_host::EncodeScriptValues(values, 1u << 20, &encoded),
          "decoded values do not encode");
  Require(encoded == std::string(bytes.begin(), bytes.end()),
          "decoded values encode to other bytes");
  for (const vesk_host::ScriptValue& value : values) value.Describe();
}

void FromPage(const uint8_t* data, size_t size) {
  vesk_host::Json message = vesk_host::Json::parse(
      data, data + size, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return;
  vesk_host::PageObjects objects(1000);
  objects.Reset(2000);
  objects.AdmitModuleObject(7);
  std::vector<vesk_host::ScriptValue> values;
  std::string error;
  const vesk_host::Json* args = &message;
  vesk_host::Json none;
  if (message.is_object()) {
    auto found = message.find("args");
    args = found != message.end() ? &*found : &none;
  }
  if (!vesk_host::ValuesFromPage(*args, &objects, &values, &error)) {
    Require(!error.empty(), "a refused value has no error");
    return;
  }
  vesk_host::Json out;
  if (vesk_host::ValuesToPage(values, &objects, &out, &error)) {
    vesk_host::DumpMessage(out);
  }
  for (const vesk_host::ScriptValue& value : values) {
    vesk_host::ExceptionText(value);
  }
  uint64_t id = 0;
  vesk_host::ParseObjectId(message, &id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    FromModule(data + 1, size - 1);
  } else {
    FromPage(data + 1, size - 1);
  }
  return 0;
}

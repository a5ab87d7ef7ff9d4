// Tests of host-side script values: their wire form and the strict
// decoding of what a module sends.
#include "host/objects/script_value.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vesk_host {
namespace {

// Checks the script value encoding from both sides. Values go through AppendScriptValue or
// EncodeScriptValues and their bytes into the matching decoder, while byte strings spelled out
// with this helper pin the exact layout and supply malformed input. In those tables an element is
// a little-endian 32-bit type and a second 32-bit word holding a small value, a string length or
// zero; doubles, object references and string bytes follow, strings zero-padded to a multiple of
// eight. The helper takes ints so that bytes such as 0xFF can be listed without a narrowing error.
std::string Bytes(std::initializer_list<int> list) {
  std::string bytes;
  for (int b : list) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST_CASE("values encode to their wire form and decode back") {
  struct Case {
    ScriptValue value;
    std::string wire;  // empty: only the round trip is checked
  };
  const Case kCases[] = {
      {ScriptValue::Undefined(), Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
      {ScriptValue::Null(), Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {ScriptValue::Bool(true), Bytes({2, 0, 0, 0, 1, 0, 0, 0})},
      {ScriptValue::Bool(false), Bytes({2, 0, 0, 0, 0, 0, 0, 0})},
      {ScriptValue::Int32(-1), Bytes({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {ScriptValue::Double(1.0),
       Bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {ScriptValue::String(""), Bytes({5, 0, 0, 0, 0, 0, 0, 0})},
      {ScriptValue::String("abc"),
       Bytes({5, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0})},
      {ScriptValue::String(std::string("a\0b", 3)), ""},
      {ScriptValue::Double(std::nan("")), ""},
      {ScriptValue::Object(ObjectRef{0x1122334455667788ull, -5}),
       Bytes({6,    0,    0,    0,    0,    0,    0,    0,
              0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
              0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.value.Describe());
    std::string bytes;
    REQUIRE(AppendScriptValue(c.value, &bytes));
    if (!c.wire.empty()) CHECK(bytes == c.wire);
    ScriptValue back;
    std::string error;
    REQUIRE(DecodeScriptValue(bytes.data(), static_cast<uint32_t>(bytes.size()),
                              &back, &error));
    // For the NaN entry this holds only if ScriptValue equality treats two NaNs as equal, since
    // comparing the doubles with == would give false.
    CHECK(back == c.value);
  }
}

TEST_CASE("malformed vars from a module are refused with a reason") {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t count;
  };
  // Each entry breaks one rule of the format. The length 2^32-1 is there for its arithmetic:
  // rounding it up to a multiple of eight in 32 bits would wrap to 0 and make the string seem to
  // fit.
  const Case kCases[] = {
      {"no bytes", "", 1},
      {"seven bytes", Bytes({0, 0, 0, 0, 0, 0, 0}), 1},
      {"unknown type", Bytes({7, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"type with a high byte", Bytes({0, 0, 0, 1, 0, 0, 0, 0}), 1},
      {"bool byte 2", Bytes({2, 0, 0, 0, 2, 0, 0, 0}), 1},
      {"bool with dirty padding", Bytes({2, 0, 0, 0, 1, 0, 1, 0}), 1},
      {"undefined with dirty padding", Bytes({0, 0, 0, 0, 0, 1, 0, 0}), 1},
      {"double cut short", Bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"string past the end",
       Bytes({5, 0, 0, 0, 9, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0}), 1},
      {"string with a dirty pad",
       Bytes({5, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0}), 1},
      {"string of length 2^32-1",
       Bytes({5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"trailing bytes",
       Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
      {"one var where two are announced", Bytes({1, 0, 0, 0, 0, 0, 0, 0}), 2},
      {"a count no buffer could hold", Bytes({1, 0, 0, 0, 0, 0, 0, 0}),
       0xFFFFFFFFu},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    std::vector<ScriptValue> values;
    std::string error;
    // An element takes at least eight bytes, so a count of 0xFFFFFFFF over eight bytes has to be
    // refused from the size, not by first making room for that many values.
    CHECK_FALSE(DecodeScriptValues(c.bytes.data(),
                                   static_cast<uint32_t>(c.bytes.size()),
                                   c.count, &values, &error));
    CHECK_FALSE(error.empty());
  }
}

TEST_CASE("an argument array decodes as a whole or not at all") {
  std::vector<ScriptValue> values = {
      ScriptValue::Double(400.5), ScriptValue::Int32(3),
      ScriptValue::String("trails"), ScriptValue::Bool(true)};
  std::string bytes;
  REQUIRE(EncodeScriptValues(values, 65536, &bytes));
  // The double takes 8 + 8 bytes, the int32 8, "trails" 8 + 6 padded to 16, and the bool 8, which
  // makes 48.
  CHECK(bytes.size() == 16 + 8 + 16 + 8);
  std::vector<ScriptValue> back;
  std::string error;
  REQUIRE(DecodeScriptValues(bytes.data(), static_cast<uint32_t>(bytes.size()),
                             4, &back, &error));
  CHECK(back == values);
  // Zero elements in zero bytes is valid even with a null pointer, and the four values left in the
  // vector from the previous decode must be gone afterwards.
  CHECK(DecodeScriptValues(nullptr, 0, 0, &back, &error));
  CHECK(back.empty());
  // A limit the encoding passes refuses it.
  CHECK_FALSE(EncodeScriptValues(values, 47, &bytes));
  // The limit is inclusive: the same 48 bytes fail at 47 and fit at 48.
  CHECK(EncodeScriptValues(values, 48, &bytes));
}

TEST_CASE("descriptions are short and printable") {
  CHECK(ScriptValue::Double(1.0).Describe() == "1");
  // The explicit length keeps the zero byte in the string. Both it and the quote come out as hex
  // escapes, so the closing quote of a description stays unambiguous.
  CHECK(ScriptValue::String(std::string("a\0\"", 3)).Describe() ==
        "\"a\\x00\\x22\"");
  CHECK(ScriptValue::String(std::string(100, 'z')).Describe().size() < 70);
}

}  // namespace
}  // namespace vesk_host

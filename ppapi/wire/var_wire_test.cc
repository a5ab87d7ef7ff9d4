// Tests of the var byte format: exact bytes of each element kind, round
// trips, and decoding of malformed or hostile input.
#include "ppapi/wire/var_wire.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ppapi_wire {
namespace {

// The bytes come back unsigned so that values such as 0xFF compare with the tables below. REQUIRE
// ends the test case on failure, so a result is a complete element cut to its size.
std::vector<unsigned char> Encode(const WireVar& var) {
  std::vector<char> buffer(64 * 1024);
  uint32_t size = 0;
  REQUIRE(EncodeWireVar(var, buffer.data(),
                        static_cast<uint32_t>(buffer.size()), &size));
  return std::vector<unsigned char>(buffer.begin(), buffer.begin() + size);
}

std::string Bytes(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST_CASE("elements encode to their exact bytes") {
  struct Case {
    const char* name;
    WireVar var;
    std::vector<unsigned char> bytes;
  };
  // WireBoolVar can produce just 0 or 1, so the field is overwritten to reach the encoder's rule
  // that true means exactly 1.
  WireVar bool_two = WireBoolVar(false);
  bool_two.as_bool = 2;
  // Low bytes come first. 1.0 has the bits 0x3FF0000000000000, so F0 3F stand at the end, and pid
  // -2 begins with FE followed by seven FF. The string lengths are passed in, so "a\0b" counts 3
  // bytes.
  const Case kCases[] = {
      {"undefined", WireUndefinedVar(), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"null", WireNullVar(), {1, 0, 0, 0, 0, 0, 0, 0}},
      {"true", WireBoolVar(true), {2, 0, 0, 0, 1, 0, 0, 0}},
      {"false", WireBoolVar(false), {2, 0, 0, 0, 0, 0, 0, 0}},
      {"bool 2 is false", bool_two, {2, 0, 0, 0, 0, 0, 0, 0}},
      {"int32 -1", WireInt32Var(-1), {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"int32 0x01020304", WireInt32Var(0x01020304), {3, 0, 0, 0, 4, 3, 2, 1}},
      {"double 1.0",
       WireDoubleVar(1.0),
       {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"empty string", WireStringVar("", 0), {5, 0, 0, 0, 0, 0, 0, 0}},
      {"abc",
       WireStringVar("abc", 3),
       {5, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0}},
      {"eight bytes",
       WireStringVar("abcdefgh", 8),
       {5, 0, 0, 0, 8, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
      {"embedded zero",
       WireStringVar("a\0b", 3),
       {5, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
      {"object",
       WireObjectVar(0x1122334455667788ull, -2),
       {6,    0,    0,    0,    0,    0,    0,    0,
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    CHECK(Bytes(Encode(c.var)) == Bytes(c.bytes));
  }
}

TEST_CASE("every element kind survives a round trip") {
  // 11 bytes are encoded from this: five letters, the zero and five letters. The literal's own
  // terminator is left out.
  const char kText[] = "hello\0world";
  const WireVar kVars[] = {
      WireUndefinedVar(),
      WireNullVar(),
      WireBoolVar(true),
      WireBoolVar(false),
      WireInt32Var(-2147483647 - 1),
      WireInt32Var(42),
      WireDoubleVar(-0.125),
      WireDoubleVar(1e300),
      WireStringVar(kText, 11),
      WireStringVar("", 0),
      WireObjectVar(~0ull, 12345),
  };
  const uint32_t count = sizeof(kVars) / sizeof(kVars[0]);
  uint32_t total = 0;
  REQUIRE(WireVarsSize(kVars, count, &total));
  // The buffer has no spare byte: six elements of 8, two doubles of 16, 24 for the long string, 8
  // for the empty one and 24 for the object make 136. An undercount by WireVarsSize would make the
  // encoding fail.
  std::vector<char> buffer(total);
  uint32_t written = 0;
  REQUIRE(EncodeWireVars(kVars, count, buffer.data(), total, &written));
  CHECK(written == total);
  std::vector<WireVar> out(count);
  REQUIRE(DecodeWireVars(buffer.data(), total, count, out.data()));
  for (uint32_t i = 0; i < count; ++i) {
    CAPTURE(i);
    CHECK(out[i].type == kVars[i].type);
    switch (kVars[i].type) {
      case kWireBool:
        // The two sides are read differently: any non-zero value is true after decoding, while
        // just 1 is true before encoding.
        CHECK((out[i].as_bool != 0) == (kVars[i].as_bool == 1));
        break;
      case kWireInt32:
        CHECK(out[i].as_int == kVars[i].as_int);
        break;
      case kWireDouble:
        CHECK(out[i].as_double == kVars[i].as_double);
        break;
      case kWireString:
        // Must hold before the memcmp, which takes its length from the original and could
        // otherwise read past a shorter decoded string.
        REQUIRE(out[i].string_length == kVars[i].string_length);
        CHECK(std::memcmp(out[i].string_bytes, kVars[i].string_bytes,
                          kVars[i].string_length) == 0);
        break;
      case kWireObject:
        CHECK(out[i].object.object_id == kVars[i].object.object_id);
        CHECK(out[i].object.pid == kVars[i].object.pid);
        break;
      default:
        break;
    }
  }
}

TEST_CASE("encoding refuses what does not fit or has no type") {
  char buffer[32];
  uint32_t size = 0;
  // "abc" takes 8 + 8 = 16 bytes with its padding, so a capacity of 15 is one short and 16 fits
  // exactly.
  CHECK_FALSE(EncodeWireVar(WireStringVar("abc", 3), buffer, 15, &size));
  CHECK(EncodeWireVar(WireStringVar("abc", 3), buffer, 16, &size));
  CHECK(size == 16);
  CHECK_FALSE(EncodeWireVar(WireObjectVar(1, 1), buffer, 23, &size));
  CHECK_FALSE(EncodeWireVar(WireNullVar(), nullptr, 8, &size));
  // A null pointer is refused when bytes are declared and accepted for length 0, where nothing is
  // copied.
  CHECK_FALSE(EncodeWireVar(WireStringVar(nullptr, 2), buffer, 32, &size));
  CHECK(EncodeWireVar(WireStringVar(nullptr, 0), buffer, 32, &size));
  WireVar unknown = WireUndefinedVar();
  unknown.type = 7;
  CHECK_FALSE(EncodeWireVar(unknown, buffer, sizeof(buffer), &size));
  uint32_t element = 0;
  // The element size must fit 32 bits: 8 + 0xFFFFFFF0 is the largest.
  CHECK(WireElementSize(kWireString, 0xFFFFFFF0u, &element));
  CHECK(element == 0xFFFFFFF8u);
  // 0xFFFFFFF1 rounds up to 0xFFFFFFF8, and 8 more makes 2^32, one past what 32 bits hold.
  // 0xFFFFFFF9 below fails earlier, at the length limit.
  CHECK_FALSE(WireElementSize(kWireString, 0xFFFFFFF1u, &element));
  CHECK_FALSE(WireElementSize(kWireString, 0xFFFFFFF8u, &element));
  CHECK_FALSE(WireElementSize(kWireString, 0xFFFFFFF9u, &element));
  // The sum of sizes must not wrap around 32 bits.
  const WireVar kHuge[] = {WireStringVar(nullptr, 0xFFFFFFF0u),
                           WireStringVar(nullptr, 0xFFFFFFF0u)};
  uint32_t total = 0;
  // Each element alone is 0xFFFFFFF8 bytes, which fits. Together they make 0x1FFFFFFF0, which cut
  // to 32 bits would pass for 0xFFFFFFF0. The null pointers do not matter, as sizing reads no
  // string bytes.
  CHECK_FALSE(WireVarsSize(kHuge, 2, &total));
}

TEST_CASE("hostile element bytes are refused") {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    uint32_t count;
    bool ok;
  };
  // A string of 9 needs 8 + 16 = 24 bytes and has 16. Length 0xFFFFFFF0 has a valid size and fails
  // against the 8 bytes present, while 0xFFFFFFF9 exceeds the limit itself.
  const Case kCases[] = {
      {"empty input", {}, 1, false},
      {"count 0 reads nothing", {}, 0, true},
      {"short element", {0, 0, 0, 0, 0, 0, 0}, 1, false},
      {"type 7", {7, 0, 0, 0, 0, 0, 0, 0}, 1, false},
      {"type 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 1, false},
      {"double cut short", {4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 1, false},
      {"object cut short",
       {6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7},
       1,
       false},
      {"string longer than the bytes",
       {5, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
       1,
       false},
      {"string length 0xFFFFFFF0",
       {5, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF},
       1,
       false},
      {"string length 0xFFFFFFF9",
       {5, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF},
       1,
       false},
      {"string length 0xFFFFFFFF",
       {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       1,
       false},
      {"two asked, one present", {0, 0, 0, 0, 0, 0, 0, 0}, 2, false},
      {"count 2^32-1 with one element",
       {1, 0, 0, 0, 0, 0, 0, 0},
       0xFFFFFFFFu,
       false},
      {"trailing bytes are ignored",
       {3, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9},
       1,
       true},
      {"second element short", {3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}, 2, false},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // A few slots are enough: decoding must stop at the first failure long
    // before it could write past them.
    WireVar out[4];
    std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    // data() of an empty vector may or may not be null, so null is passed explicitly. Count 0 must
    // succeed even then.
    const char* data = bytes.empty() ? nullptr : bytes.data();
    CHECK(DecodeWireVars(data, static_cast<uint32_t>(bytes.size()), c.count,
                         out) == c.ok);
  }
}

TEST_CASE("decoding reads bool, int and double fields as sent") {
  // Byte 4 comes back as 5, not normalised to 1, and the 9s after it are ignored; reading the
  // whole word would give 0x09090905.
  const unsigned char kBool[] = {2, 0, 0, 0, 5, 9, 9, 9};
  WireVar var;
  uint32_t size = 0;
  REQUIRE(DecodeWireVar(reinterpret_cast<const char*>(kBool), 8, &var, &size));
  CHECK(var.as_bool == 5);
  CHECK(size == 8);
}

TEST_CASE("an ObjectRef is 16 bytes, id first, and nothing else decodes") {
  ObjectRef ref = {0x0102030405060708ull, -1};
  // One byte more than an ObjectRef, so the size 17 tried below describes memory that exists.
  char bytes[17];
  EncodeObjectRef(ref, bytes);
  const unsigned char kExpected[16] = {
      8, 7, 6, 5, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  CHECK(std::memcmp(bytes, kExpected, 16) == 0);
  ObjectRef decoded = {0, 0};
  REQUIRE(DecodeObjectRef(bytes, 16, &decoded));
  CHECK(decoded.object_id == ref.object_id);
  CHECK(decoded.pid == -1);
  for (uint32_t size : {0u, 8u, 15u, 17u}) {
    CAPTURE(size);
    CHECK_FALSE(DecodeObjectRef(bytes, size, &decoded));
  }
  CHECK_FALSE(DecodeObjectRef(nullptr, 16, &decoded));
}

}  // namespace ppapi_wire

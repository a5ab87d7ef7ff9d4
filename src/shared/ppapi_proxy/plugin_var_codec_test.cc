// Tests of the var codec: the exact bytes the module sends, the size limit,
// decoding into new vars with their references, and refusal of malformed
// or hostile arrays without leaking what was decoded before the fault.
#include <doctest/doctest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/object_proxy.h"
#include "src/shared/ppapi_proxy/plugin_var.h"

namespace ppapi_proxy {
namespace {

const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

// Encoding has a side effect: the first encoding of a module object takes the reference held for
// the browser, so a test that passes its object here can no longer bring the count to zero with
// its own release.
std::string Encoded(PP_Var var) {
  char buffer[64];
  uint32_t size = sizeof(buffer);
  REQUIRE(EncodeOneVar(var, buffer, &size));
  return std::string(buffer, size);
}

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The type is copied in as raw bytes so that values outside the enumerators can be stored. The
// payload stays as PP_MakeUndefined left it, so a string var made here has no record behind it.
PP_Var VarOfType(uint32_t type) {
  PP_Var var = PP_MakeUndefined();
  std::memcpy(&var.type, &type, sizeof(type));
  return var;
}

// Low byte first whatever the host's byte order: 0x10 becomes the byte 0x10 followed by seven
// zeros.
std::string Le64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// One encoded ObjectRef element, as the browser would send it.
std::string ObjectElement(uint64_t object_id, int64_t pid) {
  // The type 6 and a zero word fill the first 8 bytes, the id starts at byte 8 and the pid at byte
  // 16, 24 bytes in all.
  return Bytes({6, 0, 0, 0, 0, 0, 0, 0}) + Le64(object_id) +
         Le64(static_cast<uint64_t>(pid));
}

// Works for live objects only: a finished record is not found, and the REQUIRE then ends the test
// case.
uint64_t RefCount(PP_Var object) {
  const ObjectVarRecord* record =
      FindLiveObjectRecord(static_cast<uint64_t>(object.value.as_id));
  REQUIRE(record != nullptr);
  return record->ref_count;
}

// Shared by the test cases, so each one that checks it sets it to zero first.
int deallocations = 0;
const PPP_Class_Deprecated kCountingClass = {
    nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    nullptr, nullptr, [](void*) { ++deallocations; }};

}  // namespace

TEST_CASE("vars encode to the exact bytes of their elements") {
  PP_Var empty = MakeStringVar(0, "");
  PP_Var abc = MakeStringVar(0, "abc");
  PP_Var bool_two = PP_MakeBool(PP_TRUE);
  // Writes 2 over the bool's payload, a value that is neither PP_TRUE nor PP_FALSE; its element
  // must carry 0.
  bool_two.value.as_int = 2;
  PP_Var padded = PP_MakeUndefined();
  padded.padding = 0x55;  // padding carries nothing
  struct Case {
    const char* name;
    PP_Var var;
    std::string bytes;
  };
  // The length field counts the bytes without padding: "abc" has length 3 but fills 8 bytes after
  // the header. The double 2.0 is 0x4000000000000000, so its 0x40 comes last.
  const Case kCases[] = {
      {"undefined", padded, Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
      {"null", PP_MakeNull(), Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {"empty string", empty, Bytes({5, 0, 0, 0, 0, 0, 0, 0})},
      {"abc", abc,
       Bytes({5, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0})},
      {"true", PP_MakeBool(PP_TRUE), Bytes({2, 0, 0, 0, 1, 0, 0, 0})},
      {"bool 2 is false", bool_two, Bytes({2, 0, 0, 0, 0, 0, 0, 0})},
      {"int32 -1", PP_MakeInt32(-1),
       Bytes({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"double 2.0", PP_MakeDouble(2.0),
       Bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"string without record", VarOfType(PP_VARTYPE_STRING),
       Bytes({5, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    CHECK(Encoded(c.var) == c.bytes);
  }
  // The table copied the vars without adding references, so one release each is all that is owed.
  Vars()->Release(empty);
  Vars()->Release(abc);
}

TEST_CASE("an object encodes its own id and this module's process id") {
  PP_Var own = Vars()->CreateObject(1, nullptr, nullptr);
  const int64_t pid = ModuleProcessId();
  CHECK(Encoded(own) ==
        ObjectElement(static_cast<uint64_t>(own.value.as_id), pid));
  // A proxy var for a browser object goes out under the module's identity.
  ObjectRef browser_ref = {0x77, pid + 1};
  // The pid differs from this module's, which makes the object foreign and yields a proxy. Neither
  // 0x77 nor pid + 1 may show up in its encoding.
  PP_Var proxy = ObjectProxy::New(browser_ref, nullptr);
  REQUIRE(proxy.type == PP_VARTYPE_OBJECT);
  CHECK(Encoded(proxy) ==
        ObjectElement(static_cast<uint64_t>(proxy.value.as_id), pid));
  // The proxy is not released here because its reference belongs to the proxy table, not to the
  // caller.
  Vars()->Release(own);
}

TEST_CASE("unknown types do not encode") {
  // 7 lies just past the object type 6; the last two have the top bit set and would be negative if
  // compared as signed numbers.
  const uint32_t kTypes[] = {7, 100, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t type : kTypes) {
    CAPTURE(type);
    PP_Var var = VarOfType(type);
    char buffer[32];
    uint32_t size = sizeof(buffer);
    CHECK_FALSE(EncodeOneVar(var, buffer, &size));
    CHECK(size == sizeof(buffer));
    CHECK_FALSE(EncodeVars(&var, 1, buffer, sizeof(buffer)));
    size = kVarBufferSize;
    CHECK(EncodeVarsToNewBuffer(&var, 1, &size) == nullptr);
    CHECK(size == kVarBufferSize);
  }
}

TEST_CASE("an encoded array may be exactly kVarBufferSize bytes, not more") {
  struct Case {
    uint32_t string_length;
    bool fits;
  };
  // A string element is 8 bytes plus its length rounded up to 8.
  const Case kCases[] = {
      {65528, true}, {65521, true}, {65529, false}, {65536, false}};
  // 65521 rounds up to 65528 and with the 8-byte header gives exactly 65536, while 65529 rounds up
  // to 65536 and gives 65544.
  for (const Case& c : kCases) {
    CAPTURE(c.string_length);
    PP_Var text = MakeStringVar(0, std::string(c.string_length, 'x'));
    uint32_t size = kVarBufferSize;
    std::unique_ptr<char[]> bytes(EncodeVarsToNewBuffer(&text, 1, &size));
    CHECK((bytes != nullptr) == c.fits);
    // Both outcomes read 65536: on success it is the encoded size, on failure the untouched limit.
    // The pointer check above tells them apart.
    CHECK(size == (c.fits ? 65536u : kVarBufferSize));
    Vars()->Release(text);
  }
  // The limit holds for the whole array, not per element.
  PP_Var half = MakeStringVar(0, std::string(32760, 'y'));  // 32768 bytes
  PP_Var three[3] = {half, half, PP_MakeNull()};
  uint32_t size = kVarBufferSize;
  std::unique_ptr<char[]> bytes(EncodeVarsToNewBuffer(three, 2, &size));
  CHECK(bytes != nullptr);
  CHECK(size == 65536u);
  size = kVarBufferSize;
  // The two strings already fill 65536 bytes, so the 8 bytes of the null element make 65544.
  CHECK(EncodeVarsToNewBuffer(three, 3, &size) == nullptr);
  CHECK(size == kVarBufferSize);
  Vars()->Release(half);
}

TEST_CASE("EncodeVarsToNewBuffer's count and argument rules") {
  uint32_t size = 123;
  PP_Var var = PP_MakeInt32(1);
  // Null is not a failure here; the size set to 0 is what distinguishes an empty array from an
  // error.
  CHECK(EncodeVarsToNewBuffer(&var, 0, &size) == nullptr);
  CHECK(size == 0);
  size = 123;
  CHECK(EncodeVarsToNewBuffer(nullptr, 1, &size) == nullptr);
  CHECK(size == 123);
  CHECK(EncodeVarsToNewBuffer(&var, 1, nullptr) == nullptr);
  // An int32 element takes 8 bytes, so this limit is one byte short.
  size = 7;
  CHECK(EncodeVarsToNewBuffer(&var, 1, &size) == nullptr);
  CHECK(size == 7);
  // The count is looked at before the pointers, so null ones are accepted when there is nothing to
  // encode.
  CHECK(EncodeVars(nullptr, 0, nullptr, 0));
  char small[8];
  uint32_t small_size = 8;
  // A double element needs 16 bytes, its value following the 8-byte header.
  CHECK_FALSE(EncodeOneVar(PP_MakeDouble(1.0), small, &small_size));
  CHECK(small_size == 8);
  CHECK_FALSE(EncodeOneVar(var, nullptr, &small_size));
  CHECK_FALSE(EncodeOneVar(var, small, nullptr));
}

TEST_CASE("EncodeVars keeps elements written before a failure") {
  PP_Var vars[2] = {PP_MakeInt32(9), PP_MakeDouble(1.0)};
  char buffer[16];
  // The fill pattern ensures that the bytes compared below were written by the call. The int32
  // takes 8 of the 16 bytes, and the 8 left cannot hold the double.
  std::memset(buffer, 0xAA, sizeof(buffer));
  CHECK_FALSE(EncodeVars(vars, 2, buffer, 16));
  CHECK(std::string(buffer, 8) == Bytes({3, 0, 0, 0, 9, 0, 0, 0}));
}

TEST_CASE("decoded vars round-trip and strings come with one reference") {
  // The explicit length keeps the zero byte; built from the literal alone, the string would end at
  // "zero".
  PP_Var text = MakeStringVar(0, std::string("zero\0byte", 9));
  const PP_Var kVars[] = {PP_MakeUndefined(),   PP_MakeNull(),
                          PP_MakeBool(PP_TRUE), PP_MakeInt32(-7),
                          PP_MakeDouble(0.25),  text};
  uint32_t size = kVarBufferSize;
  std::unique_ptr<char[]> bytes(EncodeVarsToNewBuffer(kVars, 6, &size));
  REQUIRE(bytes != nullptr);
  // Released before decoding, so the decoded string has to come from the bytes in the array and
  // not from this record.
  Vars()->Release(text);
  PP_Var out[6];
  REQUIRE(DecodeVars(nullptr, bytes.get(), size, 6, out));
  CHECK(out[0].type == PP_VARTYPE_UNDEFINED);
  CHECK(out[1].type == PP_VARTYPE_NULL);
  CHECK(out[2].type == PP_VARTYPE_BOOL);
  CHECK(out[2].value.as_bool == PP_TRUE);
  CHECK(out[3].value.as_int == -7);
  CHECK(out[4].value.as_double == 0.25);
  REQUIRE(out[5].type == PP_VARTYPE_STRING);
  uint32_t len = 0;
  const char* decoded = Vars()->VarToUtf8(out[5], &len);
  REQUIRE(len == 9);
  CHECK(std::string(decoded, len) == std::string("zero\0byte", 9));
  ReleaseVars(out, 6);  // the one reference frees it: no leak, no double free
}

TEST_CASE("malformed arrays fail and leave no references behind") {
  // Placed ahead of a bad element, this string has been decoded and holds a reference when the
  // failure comes.
  const std::string kAbc =
      Bytes({5, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t count;
    bool ok;
  };
  const Case kCases[] = {
      {"two asked, one 8-byte element", Bytes({1, 0, 0, 0, 0, 0, 0, 0}), 2,
       false},
      {"trailing bytes ignored", Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 2}), 1,
       true},
      {"type 7", Bytes({7, 0, 0, 0, 0, 0, 0, 0}), 1, false},
      {"string runs past the end",
       Bytes({5, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
       1, false},
      {"string then unknown type", kAbc + Bytes({9, 0, 0, 0, 0, 0, 0, 0}), 2,
       false},
      {"string then truncated double", kAbc + Bytes({4, 0, 0, 0, 0, 0, 0, 0}),
       2, false},
      {"string then an own object that does not exist",
       kAbc + ObjectElement(0x10, ModuleProcessId()), 2, false},
      {"size below 8", Bytes({0, 0, 0, 0}), 1, false},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // The int32 start values matter because a failed decode leaves later elements untouched, and a
    // size below 8 is refused before any element is written.
    PP_Var out[2] = {PP_MakeInt32(5), PP_MakeInt32(6)};
    const bool ok =
        DecodeVars(nullptr, c.bytes.data(),
                   static_cast<uint32_t>(c.bytes.size()), c.count, out);
    CHECK(ok == c.ok);
    if (ok) {
      ReleaseVars(out, c.count);
    } else {
      // Whatever was decoded has been given back (a leak checker sees no
      // string left) and nothing the caller could release remains.
      CHECK(out[0].type != PP_VARTYPE_STRING);
      CHECK(out[1].type != PP_VARTYPE_STRING);
    }
  }
  PP_Var out = PP_MakeInt32(5);
  CHECK(DecodeVars(nullptr, nullptr, 0, 0, &out));
  CHECK(out.value.as_int == 5);
  CHECK_FALSE(DecodeVars(nullptr, nullptr, 8, 1, &out));
  // The eight zero bytes are a valid undefined element, so the null output pointer alone causes
  // the refusal.
  CHECK_FALSE(DecodeVars(nullptr, "\0\0\0\0\0\0\0\0", 8, 1, nullptr));
}

TEST_CASE("an ObjectRef of this process decodes to the module's own object") {
  deallocations = 0;
  PP_Var own = Vars()->CreateObject(1, &kCountingClass, nullptr);
  const uint64_t id = static_cast<uint64_t>(own.value.as_id);
  // Built by hand rather than with Encoded, which would add the browser's reference and keep the
  // last release below from deallocating the object.
  const std::string element = ObjectElement(id, ModuleProcessId());
  PP_Var out = PP_MakeUndefined();
  REQUIRE(DecodeVars(nullptr, element.data(), 24, 1, &out));
  CHECK(out.type == PP_VARTYPE_OBJECT);
  CHECK(out.value.as_id == own.value.as_id);
  // The decoded var carries its own reference: a caller that adopts and
  // releases it leaves the object alive.
  CHECK(RefCount(own) == 2);
  Vars()->Release(out);
  CHECK(deallocations == 0);
  Vars()->Release(own);
  CHECK(deallocations == 1);
  // Once finished, the same ObjectRef no longer decodes.
  CHECK_FALSE(DecodeVars(nullptr, element.data(), 24, 1, &out));
  // The variable still held the object from the first decode, so the failed call itself must have
  // reset it.
  CHECK(out.type == PP_VARTYPE_UNDEFINED);
}

TEST_CASE("encoding a module object for the browser keeps it alive") {
  deallocations = 0;
  PP_Var own = Vars()->CreateObject(1, &kCountingClass, nullptr);
  Encoded(own);
  Encoded(own);  // only the first crossing takes a reference
  // Creation gives one reference and the first encoding the second; the release below brings the
  // count to 1, not 0.
  CHECK(RefCount(own) == 2);
  Vars()->Release(own);
  CHECK(deallocations == 0);
  const std::string element =
      ObjectElement(static_cast<uint64_t>(own.value.as_id), ModuleProcessId());
  PP_Var out = PP_MakeUndefined();
  // The browser may name the object after the module's own release, and decoding must still find
  // it live. The release that follows gives back just the decoded reference, so the object stays
  // alive.
  CHECK(DecodeVars(nullptr, element.data(), 24, 1, &out));
  Vars()->Release(out);
}

}  // namespace ppapi_proxy

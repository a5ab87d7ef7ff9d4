// Tests of script values in the page socket's JSON, both ways, and of the
// object tables that say which objects each side may name.
#include "host/protocol/json_var.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace vesk_host {
namespace {

// Two different pids, so a ref given the wrong owner can be told from a right one.
constexpr int64_t kHostPid = 100;
constexpr int64_t kModulePid = 200;

// Without Reset, module_pid() would be 0 and ValueToPage would refuse the module's refs.
PageObjects Objects() {
  PageObjects objects(kHostPid);
  objects.Reset(kModulePid);
  return objects;
}

TEST_CASE("page values become script values") {
  PageObjects objects = Objects();
  // The {"object":"77"} case needs this entry, as ValueFromPage refuses ids that are not in the
  // table.
  REQUIRE(objects.AdmitModuleObject(77));
  const struct {
    const char* json;
    ScriptValue value;
  } kCases[] = {
      {"null", ScriptValue::Null()},
      {"true", ScriptValue::Bool(true)},
      {"7", ScriptValue::Int32(7)},
      {"-2147483648", ScriptValue::Int32(INT32_MIN)},
      {"2147483648", ScriptValue::Double(2147483648.0)},
      {"3.0", ScriptValue::Int32(3)},
      {"2.5", ScriptValue::Double(2.5)},
      {"1e300", ScriptValue::Double(1e300)},
      {"\"h\\u00e9\"", ScriptValue::String("h\xc3\xa9")},
      {"{\"undefined\":true}", ScriptValue::Undefined()},
      {"{\"double\":\"-0\"}", ScriptValue::Double(-0.0)},
      {"{\"double\":\"Infinity\"}",
       ScriptValue::Double(std::numeric_limits<double>::infinity())},
      {"{\"object\":\"77\"}", ScriptValue::Object(ObjectRef{77, kModulePid})},
      {"{\"pageObject\":5}", ScriptValue::Object(ObjectRef{5, kHostPid})},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.json);
    ScriptValue value;
    std::string error;
    REQUIRE(ValueFromPage(Json::parse(item.json), &objects, &value, &error));
    CHECK(value == item.value);
  }
  // NaN does not equal itself, so the == check of the table cannot cover it.
  ScriptValue nan;
  std::string error;
  REQUIRE(ValueFromPage(Json::parse("{\"double\":\"NaN\"}"), &objects, &nan,
                        &error));
  CHECK(std::isnan(nan.double_value));
  // The {"pageObject":5} case in the table admitted id 5 as a side effect.
  CHECK(objects.KnowsPageObject(5));
}

TEST_CASE("malformed page values and unknown objects are refused") {
  PageObjects objects = Objects();
  // Several texts sit one step past a rule: "78" is well formed but was not admitted, "078" has a
  // leading zero, 18446744073709551616 is one above the uint64_t maximum, and 9007199254740992 is
  // 2^53, one above the page id limit.
  for (const char* text :
       {"[1]", "{}", "{\"undefined\":false}", "{\"double\":\"1\"}",
        "{\"object\":\"78\"}", "{\"object\":78}", "{\"object\":\"078\"}",
        "{\"object\":\"-1\"}", "{\"object\":\"18446744073709551616\"}",
        "{\"pageObject\":0}", "{\"pageObject\":\"5\"}", "{\"pageObject\":1.5}",
        "{\"pageObject\":9007199254740992}", "{\"object\":\"77\",\"x\":1}",
        "{\"what\":1}"}) {
    CAPTURE(text);
    ScriptValue value;
    std::string error;
    CHECK_FALSE(ValueFromPage(Json::parse(text), &objects, &value, &error));
    CHECK_FALSE(error.empty());
  }
}

TEST_CASE("script values become page values") {
  PageObjects objects = Objects();
  // Id 9 must be known before the module's ref to it converts; id 1 is the window and needs no
  // entry.
  REQUIRE(objects.AdmitPageObject(9));
  const struct {
    ScriptValue value;
    const char* json;
  } kCases[] = {
      {ScriptValue::Undefined(), "{\"undefined\":true}"},
      {ScriptValue::Null(), "null"},
      {ScriptValue::Bool(false), "false"},
      {ScriptValue::Int32(-4), "-4"},
      {ScriptValue::Double(1.5), "1.5"},
      {ScriptValue::Double(-0.0), "{\"double\":\"-0\"}"},
      {ScriptValue::Double(-std::numeric_limits<double>::infinity()),
       "{\"double\":\"-Infinity\"}"},
      {ScriptValue::Double(std::nan("")), "{\"double\":\"NaN\"}"},
      {ScriptValue::String(std::string("a\xff", 2)), "\"a\xef\xbf\xbd\""},
      {ScriptValue::Object(ObjectRef{12, kModulePid}), "{\"object\":\"12\"}"},
      {ScriptValue::Object(ObjectRef{9, kHostPid}), "{\"pageObject\":9}"},
      {ScriptValue::Object(ObjectRef{1, kHostPid}), "{\"pageObject\":1}"},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.json);
    Json json;
    std::string error;
    REQUIRE(ValueToPage(item.value, &objects, &json, &error));
    // Compares the final text because ValueToPage takes over the bytes "a\xff" unchanged and
    // DumpMessage does the U+FFFD replacement.
    CHECK(DumpMessage(json) == item.json);
  }
  // The module's object is known to the page from now on.
  CHECK(objects.KnowsModuleObject(12));
}

TEST_CASE("objects of no one, or past the tables' bounds, are refused") {
  PageObjects objects = Objects();
  Json json;
  std::string error;
  // Id 3 carries the host's pid, but the page has not handed it over.
  CHECK_FALSE(ValueToPage(ScriptValue::Object(ObjectRef{3, kHostPid}), &objects,
                          &json, &error));
  // Pid 999 is neither the host's nor the module's.
  CHECK_FALSE(ValueToPage(ScriptValue::Object(ObjectRef{3, 999}), &objects,
                          &json, &error));
  // Ids 0 to 4095 fill the module table exactly.
  for (uint64_t id = 0; id < PageObjects::kMaxModuleObjects; ++id) {
    REQUIRE(objects.AdmitModuleObject(id));
  }
  // Id 4096 would be the 4097th entry.
  CHECK_FALSE(ValueToPage(ScriptValue::Object(ObjectRef{
                              PageObjects::kMaxModuleObjects, kModulePid}),
                          &objects, &json, &error));
  // An id already in the full table is still admitted.
  CHECK(objects.AdmitModuleObject(5));
  // Starts at 2 because the window, id 1, takes no entry; ids 2 to 4097 make up the full 4096.
  for (uint64_t id = 2; id < PageObjects::kMaxPageObjects + 2; ++id) {
    REQUIRE(objects.AdmitPageObject(id));
  }
  ScriptValue value;
  // A well-formed id, refused because the page table has no room left.
  CHECK_FALSE(ValueFromPage(Json::parse("{\"pageObject\":100000}"), &objects,
                            &value, &error));
  // A new module forgets both tables; the window stays.
  objects.Reset(kModulePid + 1);
  CHECK_FALSE(objects.KnowsModuleObject(5));
  CHECK_FALSE(objects.KnowsPageObject(2));
  CHECK(objects.KnowsPageObject(1));
}

}  // namespace
}  // namespace vesk_host

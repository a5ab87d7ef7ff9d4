// Tests of pp::Var: conversions, reference counting, equality, debug text,
// the object operations and the exception out-parameter.
#include "ppapi/cpp/var.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ppapi/cpp/testing/fake_browser.h"

using pp::Var;
using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// A browser-side object class whose entries record what they were given and
// raise an exception on demand.
struct Probe {
  PP_Var* last_exception = nullptr;
  bool raise = false;
  uint32_t last_argc = 99;
  PP_Var* last_argv = nullptr;
  std::vector<int64_t> arg_ref_counts;  // counts seen during the call
  std::vector<std::string> names;       // for GetAllPropertyNames
};

// One record is shared by all probe objects, since the entries below ignore their object argument.
// MakeProbeObject resets it, so a test sets raise or names after making its object, and making a
// second object clears them again.
Probe g_probe;

// The pointer is recorded even when null, which lets a test see whether the wrapper passed an
// exception slot at all. The string's reference goes to whoever owns the slot; nothing here
// releases it.
void Raise(PP_Var* exception) {
  g_probe.last_exception = exception;
  if (g_probe.raise && exception != nullptr) {
    *exception = FakeBrowser::Current()->MakeString("raised");
  }
}

bool ProbeHas(void*, PP_Var, PP_Var* exception) {
  Raise(exception);
  return true;
}
PP_Var ProbeGet(void*, PP_Var, PP_Var* exception) {
  Raise(exception);
  return FakeBrowser::Current()->MakeString("value");
}
void ProbeNames(void*, uint32_t* count, PP_Var** properties,
                PP_Var* exception) {
  Raise(exception);
  // Returns with *count and *properties unwritten, so the caller is left with the values it set
  // before the call.
  if (g_probe.names.empty()) return;
  // Allocated with plain malloc, so the fake has not counted the block and the counter has to be
  // raised by hand; a later mem_blocks of 0 then shows that the array was given back.
  auto* array =
      static_cast<PP_Var*>(std::malloc(sizeof(PP_Var) * g_probe.names.size()));
  ++FakeBrowser::Current()->mem_blocks;  // freed through the core's MemFree
  for (size_t i = 0; i < g_probe.names.size(); ++i) {
    array[i] = FakeBrowser::Current()->MakeString(g_probe.names[i]);
  }
  *count = static_cast<uint32_t>(g_probe.names.size());
  *properties = array;
}
void ProbeSet(void*, PP_Var, PP_Var, PP_Var* exception) { Raise(exception); }
void ProbeRemove(void*, PP_Var, PP_Var* exception) { Raise(exception); }
PP_Var ProbeCall(void*, PP_Var, uint32_t argc, PP_Var* argv,
                 PP_Var* exception) {
  Raise(exception);
  g_probe.last_argc = argc;
  g_probe.last_argv = argv;
  g_probe.arg_ref_counts.clear();
  // The counts have to be read here, while the call is running: a reference taken for the call and
  // dropped on return would no longer show afterwards. An argument without a string record, such
  // as an int32, is noted as -1.
  for (uint32_t i = 0; i < argc; ++i) {
    pp_testing::FakeStringRecord* s =
        FakeBrowser::Current()->StringRecord(argv[i]);
    g_probe.arg_ref_counts.push_back(s != nullptr ? s->ref_count : -1);
  }
  return PP_MakeInt32(static_cast<int32_t>(argc));
}
PP_Var ProbeConstruct(void*, uint32_t argc, PP_Var* argv, PP_Var* exception) {
  return ProbeCall(nullptr, PP_MakeUndefined(), argc, argv, exception);
}
void ProbeDeallocate(void*) {}

const PPP_Class_Deprecated kProbeClass = {
    &ProbeHas,    &ProbeHas,  &ProbeGet,       &ProbeNames,     &ProbeSet,
    &ProbeRemove, &ProbeCall, &ProbeConstruct, &ProbeDeallocate};

// An object var of the probe class with one reference, owned by the result.
Var MakeProbeObject() {
  g_probe = Probe();
  const auto* var_interface = static_cast<const PPB_Var_Deprecated*>(
      FakeBrowser::GetInterface(PPB_VAR_DEPRECATED_INTERFACE));
  // CreateObject's result already carries a reference. Adopting it keeps the count at 1; adding
  // another would leave the object alive when the last var goes.
  return Var(Var::AdoptRef(),
             var_interface->CreateObject(1, &kProbeClass, nullptr));
}

}  // namespace

TEST_CASE("conversions of numbers and bools") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  CHECK(Var(true).AsBool());
  CHECK_FALSE(Var(false).AsBool());

  struct IntCase {
    double value;
    int32_t expected;
  };
  // Conversion cuts toward zero, so 2147483647.9 is still in range and gives 2147483647. Values
  // outside int32 and NaN give the minimum, a defined result where a bare C++ cast would be
  // undefined behaviour.
  const IntCase kIntCases[] = {
      {2.9, 2},
      {-2.9, -2},
      {3e10, std::numeric_limits<int32_t>::min()},
      {-3e10, std::numeric_limits<int32_t>::min()},
      {std::nan(""), std::numeric_limits<int32_t>::min()},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {-2147483648.0, std::numeric_limits<int32_t>::min()},
      {0.5, 0},
  };
  for (const IntCase& c : kIntCases) {
    CAPTURE(c.value);
    CHECK(Var(c.value).AsInt() == c.expected);
  }
  CHECK(Var(int32_t{7}).AsInt() == 7);
  CHECK(Var(int32_t{7}).AsDouble() == 7.0);
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not produce an int32 argument.
  CHECK(Var(-2147483647 - 1).AsDouble() == -2147483648.0);
  CHECK(Var(2.5).AsDouble() == 2.5);
}

TEST_CASE("a conversion of the wrong type reports and gives a neutral value") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var text("12");
  CHECK(text.AsInt() == 0);
  CHECK(text.AsDouble() == 0.0);
  CHECK_FALSE(text.AsBool());
  CHECK_FALSE(Var(int32_t{1}).AsBool());
  CHECK(Var(1.0).AsString().empty());
  CHECK(Var().AsInt() == 0);
  CHECK(Var(Var::Null()).AsScriptableObject() == nullptr);
  // The string is still intact afterwards.
  CHECK(text.AsString() == "12");
}

TEST_CASE("string vars count their references") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  {
    Var a("hello");
    REQUIRE(a.IsString());
    pp_testing::FakeStringRecord* record = browser.StringRecord(a.pp_var());
    REQUIRE(record != nullptr);
    CHECK(record->ref_count == 1);
    {
      Var b(a);
      CHECK(record->ref_count == 2);
      Var c;
      c = b;
      CHECK(record->ref_count == 3);
      c = c;  // self-assignment changes nothing
      CHECK(record->ref_count == 3);
      CHECK(c.AsString() == "hello");
    }
    CHECK(record->ref_count == 1);
    CHECK(browser.LiveStrings() == 1);
  }
  CHECK(browser.LiveStrings() == 0);
  CHECK(browser.bad_var_calls == 0);
}

TEST_CASE("assigning over a string releases the old one") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var a("one");
  Var b("two");
  a = b;
  CHECK(a.AsString() == "two");
  CHECK(browser.LiveStrings() == 1);
  // Assigning a non-string has to drop a's share of "two" as well: the count falls from 2 to 1,
  // b's own.
  a = Var(int32_t{3});
  CHECK(browser.StringRecord(b.pp_var())->ref_count == 1);
  CHECK(browser.bad_var_calls == 0);
}

TEST_CASE("strings from text") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var from_null(static_cast<const char*>(nullptr));
  REQUIRE(from_null.IsString());
  CHECK(from_null.AsString().empty());
  // The explicit length is needed: built from the literal alone, the std::string would end at the
  // zero byte and hold just "a".
  std::string with_zero("a\0b", 3);
  CHECK(Var(with_zero).AsString() == with_zero);
}

TEST_CASE("object vars count their references") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  pp_testing::FakeObjectRecord* record = browser.ObjectRecord(object.pp_var());
  REQUIRE(record != nullptr);
  {
    Var copy(object);
    CHECK(record->ref_count == 2);
    CHECK(copy == object);
  }
  CHECK(record->ref_count == 1);
  // After detach the raw var owns the reference and object's destructor has nothing to release, so
  // someone has to adopt raw or the object leaks.
  PP_Var raw = object.detach();
  CHECK(object.IsUndefined());
  CHECK(record->ref_count == 1);  // detach releases nothing
  { Var adopted(Var::AdoptRef(), raw); }
  CHECK(record->ref_count == 0);
  CHECK(record->deallocations == 1);
  CHECK(browser.bad_var_calls == 0);
}

TEST_CASE("equality") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  CHECK_FALSE(Var(int32_t{1}) == Var(1.0));
  CHECK(Var(int32_t{1}) == Var(int32_t{1}));
  CHECK(Var() == Var());
  CHECK(Var(Var::Null()) == Var(Var::Null()));
  CHECK_FALSE(Var() == Var(Var::Null()));
  CHECK(Var(true) == Var(true));
  CHECK_FALSE(Var(true) == Var(false));
  // NaN differs from itself, so doubles are compared as numbers and not by their bits.
  CHECK_FALSE(Var(std::nan("")) == Var(std::nan("")));
  Var a("same");
  Var b("same");
  // Two separately made strings have different ids, so the equality that follows can come only
  // from comparing the text.
  CHECK(a.pp_var().value.as_id != b.pp_var().value.as_id);
  CHECK(a == b);
  CHECK_FALSE(a == Var("other"));
  PP_Var odd = PP_MakeUndefined();
  const int32_t kOddType = 9;  // beyond the enumeration: copied in raw
  std::memcpy(&odd.type, &kOddType, sizeof(kOddType));
  CHECK_FALSE(Var(Var::BorrowRef(), odd) == Var(Var::BorrowRef(), odd));
  CHECK(Var(Var::BorrowRef(), odd).ToDebugString() == "Var<UNKNOWN TYPE 9>");
}

TEST_CASE("debug text") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  CHECK(Var().ToDebugString() == "Var<UNDEFINED>");
  CHECK(Var(Var::Null()).ToDebugString() == "Var<NULL>");
  CHECK(Var(true).ToDebugString() == "Var<true>");
  CHECK(Var(false).ToDebugString() == "Var<false>");
  CHECK(Var(int32_t{-5}).ToDebugString() == "Var<-5>");
  CHECK(Var(1.5).ToDebugString() == "Var<1.500000>");
  CHECK(Var("hi").ToDebugString() == "Var<'hi'>");
  CHECK(MakeProbeObject().ToDebugString() == "Var<OBJECT>");
  std::string long_text(300, 'x');
  // The result is limited to 255 characters: 5 for the opening, 245 of text and 5 for the dots,
  // quote and bracket.
  CHECK(Var(long_text).ToDebugString() ==
        "Var<'" + std::string(245, 'x') + "...'>");
  std::string exact(248, 'y');
  // With 248 characters the total is 5 + 248 + 2 = 255, the longest text that still appears uncut.
  CHECK(Var(exact).ToDebugString() == "Var<'" + exact + "'>");
  // A huge double is cut to 255 characters, not overflowing the buffer.
  CHECK(Var(1e300).ToDebugString().size() == 255);
}

TEST_CASE("object operations pass the exception pointer through") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  Var name("n");

  CHECK(object.HasProperty(name));
  CHECK(g_probe.last_exception == nullptr);
  Var exception;
  CHECK(object.HasMethod(name, &exception));
  CHECK(g_probe.last_exception != nullptr);
  CHECK(exception.IsUndefined());

  Var value = object.GetProperty(name);
  CHECK(value.AsString() == "value");
  // A count of 1 means that GetProperty adopted the returned reference. Adding one would give 2
  // and leak the string.
  CHECK(browser.StringRecord(value.pp_var())->ref_count == 1);
}

TEST_CASE("an exception raised by the callee reaches the caller") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  g_probe.raise = true;
  Var exception;
  object.SetProperty(Var("n"), Var(int32_t{1}), &exception);
  CHECK(exception.AsString() == "raised");
  CHECK(browser.StringRecord(exception.pp_var())->ref_count == 1);
}

TEST_CASE("an exception argument holding null is never written") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  g_probe.raise = true;
  // Braces are required here: with parentheses the line would declare a function instead of a
  // variable.
  Var exception{Var::Null()};
  object.RemoveProperty(Var("n"), &exception);
  CHECK(exception.IsNull());
  // The exception the callee raised anyway is given back, not leaked.
  int live = browser.LiveStrings();
  // The temporary name "n" was destroyed at the end of its statement, so a string still alive here
  // could only be the raised one.
  CHECK(live == 0);
}

TEST_CASE("an exception argument holding a string is released only once") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  Var exception("old");
  pp_testing::FakeStringRecord* old_record =
      browser.StringRecord(exception.pp_var());

  // doctest runs the test body again from the top for each subcase, so g_probe, the object and the
  // "old" string start afresh.
  SUBCASE("no exception raised: the caller keeps its value") {
    object.HasProperty(Var("n"), &exception);
    CHECK(old_record->ref_count == 1);
    CHECK(exception.AsString() == "old");
  }
  SUBCASE("an exception raised: the old value is released once") {
    g_probe.raise = true;
    object.HasProperty(Var("n"), &exception);
    CHECK(old_record->ref_count == 0);
    CHECK(exception.AsString() == "raised");
  }
  SUBCASE("an object held on entry") {
    // Making a second probe object resets g_probe, which leaves raise false, so GetProperty below
    // raises nothing and exception must still hold the object.
    Var held = MakeProbeObject();
    pp_testing::FakeObjectRecord* record = browser.ObjectRecord(held.pp_var());
    exception = held;
    CHECK(record->ref_count == 2);
    object.GetProperty(Var("n"), &exception);
    CHECK(record->ref_count == 2);
    exception = Var();
    held = Var();
    CHECK(record->ref_count == 0);
    CHECK(record->deallocations == 1);
  }
  CHECK(browser.bad_var_calls == 0);
}

TEST_CASE("Call and Construct gather arguments without taking references") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  Var a("a");
  Var b("b");

  CHECK(object.Call(Var("m")).AsInt() == 0);
  CHECK(g_probe.last_argv == nullptr);

  CHECK(object.Call(Var("m"), a, b, Var(int32_t{3}), a).AsInt() == 4);
  // a is passed twice and still shows a count of 1, so no references were taken for the call;
  // holding them would have shown 3. The int32 has no string record, hence -1.
  CHECK(g_probe.arg_ref_counts == std::vector<int64_t>{1, 1, -1, 1});

  Var argv[] = {a, b};
  CHECK(object.Call(Var("m"), 2, argv).AsInt() == 2);
  CHECK(object.Construct(2, argv).AsInt() == 2);
  // A non-null array with a count of 0 still reaches the callee as a null pointer.
  CHECK(object.Construct(0, argv).AsInt() == 0);
  CHECK(g_probe.last_argv == nullptr);
  CHECK(browser.StringRecord(a.pp_var())->ref_count == 2);  // a, argv[0]
}

TEST_CASE("GetAllPropertyNames") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  Var object = MakeProbeObject();
  std::vector<Var> names = {Var(int32_t{1}), Var(int32_t{2})};

  SUBCASE("no names leaves the vector untouched") {
    object.GetAllPropertyNames(&names);
    REQUIRE(names.size() == 2);
    CHECK(names[1].AsInt() == 2);
  }
  SUBCASE("names are adopted and the array given back") {
    g_probe.names = {"x", "y", "z"};
    object.GetAllPropertyNames(&names);
    // Three entries, not five: the names replace the old contents and are not appended.
    REQUIRE(names.size() == 3);
    CHECK(names[2].AsString() == "z");
    CHECK(browser.StringRecord(names[0].pp_var())->ref_count == 1);
    CHECK(browser.mem_blocks == 0);
  }
}

TEST_CASE("a missing var interface gives null vars and defaults") {
  FakeBrowser browser;
  browser.withheld.insert(PPB_VAR_DEPRECATED_INTERFACE);
  ScopedFakeModule module(&browser);
  Var text("x");
  CHECK(text.IsNull());
  Var copy(text);
  CHECK(copy.IsNull());
  CHECK(Var(int32_t{4}).AsInt() == 4);
  // No string can be created without the interface, so a var that claims to be one is assembled by
  // hand and borrowed.
  PP_Var fake_string = PP_MakeUndefined();
  fake_string.type = PP_VARTYPE_STRING;
  Var borrowed(Var::BorrowRef(), fake_string);
  // Copying a string has to add a reference, which is impossible here; the copy turns null instead
  // of holding an uncounted one.
  Var copied(borrowed);
  CHECK(copied.IsNull());
  CHECK(borrowed.AsString().empty());
  CHECK_FALSE(borrowed.HasMethod(Var(int32_t{1})));
  CHECK(borrowed.Call(Var(int32_t{1})).IsUndefined());
}

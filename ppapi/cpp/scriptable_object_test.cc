// Tests of the scriptable-object base class and its class adapter.
#include "ppapi/cpp/scriptable_object.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/testing/fake_browser.h"

using pp::Var;
using pp::deprecated::ScriptableObject;
using pp::deprecated::ScriptableObjectClass;
using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// Tests script objects from two sides: through pp::Var, as a holder of the object sees it, and by
// calling the adapter's table directly with plain PP_Vars. The fake browser's string records show
// the value and reference count of a string, which tells who owns a name, argument, result or
// exception. Recorder is the object behind most adapter calls and notes what reached it. The
// destruction counter is shared, so cases that check it set it to zero first.
int g_destroyed = 0;

// Records what the adapter hands it; its properties are a fixed list.
class Recorder : public ScriptableObject {
 public:
  ~Recorder() override { ++g_destroyed; }

  std::vector<Var> GetPropertyNamesResult;
  // Starts at a value that no case passes, so that a call with 0 arguments can be told from no
  // call at all.
  size_t last_arg_count = 99;
  // Holds the counts as seen during Call, with -1 for an argument that has no string record, such
  // as an integer.
  std::vector<int64_t> arg_refs;
  bool raise_in_has = false;

  bool HasProperty(const Var& name, Var* exception) override {
    // When nothing is raised the exception stays undefined, and that is how the adapter knows to
    // leave the caller's value alone.
    if (raise_in_has) *exception = Var("has raised");
    return name.IsString();
  }
  void GetAllPropertyNames(std::vector<Var>* properties, Var*) override {
    *properties = GetPropertyNamesResult;
  }
  Var Call(const Var&, const std::vector<Var>& args, Var*) override {
    last_arg_count = args.size();
    arg_refs.clear();
    // The counts have to be read inside the call, because the adapter's vector gives its
    // references back on return.
    for (const Var& arg : args) {
      pp_testing::FakeStringRecord* s =
          FakeBrowser::Current()->StringRecord(arg.pp_var());
      arg_refs.push_back(s != nullptr ? s->ref_count : -1);
    }
    return Var("result");
  }
};

}  // namespace

TEST_CASE("the base class raises its exceptions") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(3);
  Var object(&instance, new ScriptableObject());
  REQUIRE(object.IsObject());
  Var name("p");

  struct Case {
    const char* operation;
    const char* text;
  };
  const Case kCases[] = {
      {"GetProperty", "Property does not exist on ScriptableObject"},
      {"SetProperty", "Property can not be set on ScriptableObject"},
      {"RemoveProperty",
       "Property does does not exist to be removed in ScriptableObject"},
      {"Call", "Method does not exist to call in ScriptableObject"},
      {"Construct", "Constuct method does not exist in ScriptableObject"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.operation);
    // Fresh vars in each round, so a message left by the previous operation cannot satisfy the
    // checks.
    Var exception;
    Var result;
    std::string op = c.operation;
    if (op == "GetProperty") result = object.GetProperty(name, &exception);
    if (op == "SetProperty") object.SetProperty(name, name, &exception);
    if (op == "RemoveProperty") object.RemoveProperty(name, &exception);
    if (op == "Call") result = object.Call(name, &exception);
    if (op == "Construct") result = object.Construct(0, nullptr, &exception);
    // Setting and removing return nothing, so for those two this is just the var's initial state.
    CHECK(result.IsUndefined());
    CHECK(exception.AsString() == c.text);
    // A count of 1 shows that the message was moved out of the adapter, with no reference left
    // behind.
    CHECK(browser.StringRecord(exception.pp_var())->ref_count == 1);
  }

  // Starts with a value so that a write by the queries would show.
  Var exception("untouched");
  CHECK_FALSE(object.HasProperty(name, &exception));
  CHECK_FALSE(object.HasMethod(name, &exception));
  CHECK(exception.AsString() == "untouched");

  std::vector<Var> names;
  object.GetAllPropertyNames(&names, &exception);
  CHECK(names.empty());
  CHECK(browser.bad_var_calls == 0);
}

TEST_CASE("a null exception pointer drops the raised exception") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Class_Deprecated* adapter = ScriptableObjectClass();
  // Lives on the stack, which works because the table is called directly: no var owns the object,
  // so Deallocate is not run on it.
  ScriptableObject object;
  PP_Var result = adapter->GetProperty(&object, PP_MakeInt32(1), nullptr);
  CHECK(result.type == PP_VARTYPE_UNDEFINED);
  // The name is an integer, so the exception message was the one string made, and it must be gone
  // once the call returns.
  CHECK(browser.LiveStrings() == 0);
}

TEST_CASE("the adapter neither reads nor releases the caller's exception") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Class_Deprecated* adapter = ScriptableObjectClass();
  Recorder object;
  PP_Var held = browser.MakeString("held");
  // A plain copy that adds no reference. The count stays 1, so a release of the incoming value by
  // the adapter would show.
  PP_Var exception = held;

  CHECK(adapter->HasProperty(&object, held, &exception));
  CHECK(exception.value.as_id == held.value.as_id);
  CHECK(browser.StringRecord(held)->ref_count == 1);

  // Now the adapter overwrites the slot with a new string. The old value is replaced but not
  // released, which is why held still counts 1 afterwards.
  object.raise_in_has = true;
  adapter->HasProperty(&object, held, &exception);
  CHECK(exception.value.as_id != held.value.as_id);
  CHECK(browser.StringRecord(exception)->value == "has raised");
  CHECK(browser.StringRecord(exception)->ref_count == 1);
  CHECK(browser.StringRecord(held)->ref_count == 1);
}

TEST_CASE("Call hands the object a vector of owned arguments") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Class_Deprecated* adapter = ScriptableObjectClass();
  Recorder object;
  PP_Var text = browser.MakeString("arg");
  PP_Var argv[] = {text, PP_MakeInt32(5)};

  PP_Var result =
      adapter->Call(&object, PP_MakeUndefined(), 0, nullptr, nullptr);
  CHECK(object.last_arg_count == 0);
  // The temporary takes over the result's reference and gives it back at the end of the statement.
  Var(Var::AdoptRef(), result);

  result = adapter->Call(&object, PP_MakeUndefined(), 2, argv, nullptr);
  CHECK(object.last_arg_count == 2);
  // The string counts 2: one reference from MakeString and one held by the vector element. The
  // integer 5 has no record and gives -1.
  CHECK(object.arg_refs == std::vector<int64_t>{2, -1});
  CHECK(browser.StringRecord(text)->ref_count == 1);
  // The result comes with exactly one reference for the caller.
  CHECK(browser.StringRecord(result)->value == "result");
  CHECK(browser.StringRecord(result)->ref_count == 1);
}

TEST_CASE("GetAllPropertyNames through the adapter") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Class_Deprecated* adapter = ScriptableObjectClass();
  Recorder object;
  // Marker values for the two outputs, so that any write to them shows. The pointer is just
  // compared and must not be read through.
  uint32_t count = 77;
  PP_Var* array = reinterpret_cast<PP_Var*>(0x1);

  SUBCASE("no properties writes neither output") {
    adapter->GetAllPropertyNames(&object, &count, &array, nullptr);
    CHECK(count == 77);
    CHECK(array == reinterpret_cast<PP_Var*>(0x1));
  }
  SUBCASE("names move out with their references") {
    object.GetPropertyNamesResult = {Var("a"), Var("b")};
    adapter->GetAllPropertyNames(&object, &count, &array, nullptr);
    // REQUIRE stops the case here on failure, since the array would still be the marker address
    // that the next lines read through.
    REQUIRE(count == 2);
    CHECK(browser.StringRecord(array[1])->value == "b");
    // One reference held by the recorder's list, one moved to the caller.
    CHECK(browser.StringRecord(array[1])->ref_count == 2);
    // The caller owns the moved references and the array separately: the elements are given back
    // first, then the block goes to the core's MemFree.
    Var(Var::AdoptRef(), array[0]);
    Var(Var::AdoptRef(), array[1]);
    pp::Module::Get()->core()->MemFree(array);
    CHECK(browser.mem_blocks == 0);
  }
  SUBCASE("without memory for the array nothing is written or leaked") {
    object.GetPropertyNamesResult = {Var("a")};
    browser.mem_alloc_fails = true;
    adapter->GetAllPropertyNames(&object, &count, &array, nullptr);
    CHECK(count == 77);
    // The list handed to the adapter held a second reference for the call, so a count of 1 means
    // that it was given back.
    CHECK(browser.StringRecord(object.GetPropertyNamesResult[0].pp_var())
              ->ref_count == 1);
  }
}

TEST_CASE("releasing the last reference deletes the object once") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(4);
  g_destroyed = 0;
  Recorder* recorder = new Recorder();
  {
    Var object(&instance, recorder);
    // Both vars refer to the same object, so the first one destroyed must not delete it.
    Var copy = object;
    CHECK(object.AsScriptableObject() == recorder);
  }
  CHECK(g_destroyed == 1);
  const PPP_Class_Deprecated* adapter = ScriptableObjectClass();
  adapter->Deallocate(nullptr);  // nothing to do
  CHECK(g_destroyed == 1);
}

TEST_CASE("AsScriptableObject of another class's object is null") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const auto* var_interface = static_cast<const PPB_Var_Deprecated*>(
      FakeBrowser::GetInterface(PPB_VAR_DEPRECATED_INTERFACE));
  // A table of its own, distinct from the one that ScriptableObjectClass returns. Static storage
  // keeps it in place while the var may refer to it.
  static const PPP_Class_Deprecated kOtherClass = {};
  Var other(Var::AdoptRef(),
            var_interface->CreateObject(1, &kOtherClass, nullptr));
  CHECK(other.AsScriptableObject() == nullptr);
}

TEST_CASE("without a var interface the object is deleted and the var null") {
  FakeBrowser browser;
  browser.withheld.insert(PPB_VAR_DEPRECATED_INTERFACE);
  ScopedFakeModule module(&browser);
  pp::Instance instance(5);
  g_destroyed = 0;
  // The var takes charge of the new object even when it cannot create a script object, so the
  // caller must not delete it as well.
  Var object(&instance, new Recorder());
  CHECK(object.IsNull());
  CHECK(g_destroyed == 1);
}

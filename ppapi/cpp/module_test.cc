// Tests of the module entry points, the instance interface's adapters, the
// browser-interface cache and the per-instance object registry.
#include "ppapi/cpp/module.h"

#include <doctest/doctest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_var_deprecated.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"
#include "ppapi/cpp/test_module.h"
#include "ppapi/cpp/testing/death_test.h"
#include "ppapi/cpp/testing/fake_browser.h"

using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;
using pp_testing::Switches;

namespace {

// Goes through the entry point as the browser does, so it needs an initialised module; without one
// the result is null.
const PPP_Instance* InstanceTable() {
  return static_cast<const PPP_Instance*>(PPP_GetInterface("PPP_Instance;0.4"));
}

}  // namespace

TEST_CASE("the module exists only between initialisation and shutdown") {
  // The switches outlive a test case, so they are put back to their defaults before anything is
  // counted or checked.
  Switches() = pp_testing::TestSwitches();
  CHECK(pp::Module::Get() == nullptr);
  CHECK(PPP_GetInterface("PPP_Instance;0.4") == nullptr);
  FakeBrowser browser;
  {
    // The inner scope ends the module while the fake browser, declared outside it, still exists;
    // the checks after the scope then see the state after shutdown.
    ScopedFakeModule module(&browser);
    REQUIRE(module.init_result() == 0);
    REQUIRE(pp::Module::Get() != nullptr);
    CHECK(pp::Module::Get()->pp_module() == 7);
    CHECK(pp::Module::Get()->core() != nullptr);
  }
  CHECK(pp::Module::Get() == nullptr);
  CHECK(PPP_GetInterface("PPP_Instance;0.4") == nullptr);
}

TEST_CASE("initialisation failures leave no module") {
  struct Case {
    const char* what;
    bool withhold_core;
    bool create_fails;
    bool init_fails;
  };
  // Each row turns on one failure, in a different place: the core lookup in InternalInit,
  // CreateModule() returning null, and the module's own Init().
  const Case kCases[] = {
      {"core interface missing", true, false, false},
      {"factory gives null", false, true, false},
      {"Init() fails", false, false, true},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    Switches() = pp_testing::TestSwitches();
    Switches().create_module_fails = c.create_fails;
    Switches().module_init_fails = c.init_fails;
    FakeBrowser browser;
    if (c.withhold_core) browser.withheld.insert(PPB_CORE_INTERFACE);
    ScopedFakeModule module(&browser);
    // All three paths return PP_ERROR_FAILED, which is -2. The singleton is assigned after
    // InternalInit succeeds, so a failed module is never visible through Get().
    CHECK(module.init_result() == -2);
    CHECK(pp::Module::Get() == nullptr);
  }
  // Clears the last row's init failure so that it cannot reach a later case.
  Switches() = pp_testing::TestSwitches();
}

TEST_CASE("the module's interfaces by name") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const void* table = PPP_GetInterface("PPP_Instance;0.4");
  CHECK(table != nullptr);
  // The version is part of the name and the comparison is exact, so another version, or none,
  // finds nothing.
  CHECK(PPP_GetInterface("PPP_Instance;0.3") == nullptr);
  CHECK(PPP_GetInterface("PPP_Instance") == nullptr);
  CHECK(PPP_GetInterface("PPP_Other;1.0") == nullptr);

  static const int kTable = 1;
  pp::Module::Get()->AddPluginInterface("PPP_Other;1.0", &kTable);
  // Offering the same pointer again passes the check and returns without touching the map.
  pp::Module::Get()->AddPluginInterface("PPP_Other;1.0", &kTable);
  CHECK(PPP_GetInterface("PPP_Other;1.0") == &kTable);
  // The instance name is taken although it is not in the map; its own table is accepted, and any
  // other pointer would be fatal.
  pp::Module::Get()->AddPluginInterface("PPP_Instance;0.4", table);
  CHECK(PPP_GetInterface("PPP_Instance;0.4") == table);
}

TEST_CASE("adding a different table under a taken name is fatal") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  // Two objects give two addresses, and the addresses are what the check compares. Being static,
  // they can be used in the lambda without a capture.
  static const int kOne = 1, kTwo = 2;
  pp::Module::Get()->AddPluginInterface("PPP_Other;1.0", &kOne);
  // The check ends the process, so the second offer is made in a child and the test program lives
  // on to inspect the result.
  pp_testing::DeathResult death = pp_testing::RunInChild(
      [] { pp::Module::Get()->AddPluginInterface("PPP_Other;1.0", &kTwo); });
  CHECK(death.aborted);
  // The 183 is the literal passed to PP_CHECK, not the position of the check in the file, so this
  // text changes only when those arguments do.
  CHECK(death.first_line ==
        "ppapi/cpp/module.cc:183: void pp::Module::AddPluginInterface(const "
        "std::string&, const void*): Assertion `vtable == "
        "existing_interface' failed.\n");
}

TEST_CASE("instances are created, reached by handle and destroyed") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Instance* table = InstanceTable();
  REQUIRE(table != nullptr);

  CHECK(table->DidCreate(10, 0, nullptr, nullptr) == PP_TRUE);
  CHECK(Switches().instances_alive == 1);
  CHECK(pp::Module::Get()->InstanceForPPInstance(10) != nullptr);
  CHECK(pp::Module::Get()->InstanceForPPInstance(11) == nullptr);

  PP_Rect position = PP_MakeRectFromXYWH(1, 2, 300, 200);
  PP_Rect clip = PP_MakeRectFromXYWH(0, 0, 300, 200);
  table->DidChangeView(10, &position, &clip);
  CHECK(Switches().view_changes == 1);
  CHECK(Switches().last_position.width() == 300);
  // The registry has no 11, so the adapter returns before it looks at the rectangles, and the
  // count stays at 1.
  table->DidChangeView(11, &position, &clip);  // unknown handle
  CHECK(Switches().view_changes == 1);

  // A view with a negative size from the browser is ignored, not fatal.
  PP_Rect bad = PP_MakeRectFromXYWH(0, 0, -1, 5);
  // The width of -1 is tried first as position and then as clip, since the adapter tests both
  // before building a pp::Rect, whose constructor would abort.
  table->DidChangeView(10, &bad, &clip);
  table->DidChangeView(10, &position, &bad);
  CHECK(Switches().view_changes == 1);

  // Instance 10 exists, so this reaches the adapter's null-event test rather than the
  // unknown-handle one.
  CHECK(table->HandleInputEvent(10, nullptr) == PP_FALSE);
  CHECK(table->GetInstanceObject(99).type == PP_VARTYPE_UNDEFINED);
  PP_Var object = table->GetInstanceObject(10);
  CHECK(object.type == PP_VARTYPE_OBJECT);
  // The adapter detaches the value, so the single remaining reference now belongs to this caller.
  CHECK(browser.ObjectRecord(object)->ref_count == 1);
  // The temporary takes over that reference and releases it at the end of the statement; without
  // it the object would stay alive.
  pp::Var(pp::Var::AdoptRef(), object);

  table->DidDestroy(10);
  CHECK(Switches().instances_alive == 0);
  CHECK(pp::Module::Get()->InstanceForPPInstance(10) == nullptr);
  table->DidDestroy(10);  // already gone: nothing happens
}

TEST_CASE("an instance whose Init fails stays until DidDestroy") {
  Switches() = pp_testing::TestSwitches();
  Switches().instance_init_fails = true;
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Instance* table = InstanceTable();
  // DidCreate registers the instance before it calls Init, so a false answer still leaves 20 in
  // the registry, and DidDestroy is what deletes it.
  CHECK(table->DidCreate(20, 0, nullptr, nullptr) == PP_FALSE);
  CHECK(pp::Module::Get()->InstanceForPPInstance(20) != nullptr);
  table->DidDestroy(20);
  CHECK(Switches().instances_alive == 0);

  // Here CreateInstance gives null, and DidCreate returns before it indexes the map, so not even
  // an empty slot is left for 21.
  Switches().create_instance_fails = true;
  CHECK(table->DidCreate(21, 0, nullptr, nullptr) == PP_FALSE);
  CHECK(pp::Module::Get()->InstanceForPPInstance(21) == nullptr);
  Switches() = pp_testing::TestSwitches();
}

TEST_CASE("a document load holds its own loader reference") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Instance* table = InstanceTable();
  table->DidCreate(30, 0, nullptr, nullptr);
  browser.resource_refs[555] = 1;  // the browser's own reference
  CHECK(table->HandleDocumentLoad(30, 555) == PP_TRUE);
  CHECK(Switches().last_loader == 555);
  // The loader wrapper adds a reference for the call and drops it on return: 1, then 2, then 1
  // again.
  CHECK(browser.resource_refs[555] == 1);
  CHECK(browser.bad_resource_calls == 0);
  // An unknown handle is turned away before the wrapper is made, so the loader's count is not
  // touched.
  CHECK(table->HandleDocumentLoad(31, 555) == PP_FALSE);
  table->DidDestroy(30);
}

TEST_CASE("browser interfaces are looked up once and cached") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  // Withheld before the first use, so that the answer the wrapper caches is null.
  browser.withheld.insert(PPB_INSTANCE_INTERFACE);
  ScopedFakeModule module(&browser);
  pp::Instance instance(40);
  CHECK_FALSE(instance.IsFullFrame());
  CHECK(instance.GetWindowObject().IsUndefined());
  // Two calls made one lookup: the entry is marked ready whatever the answer was, so a null table
  // is not asked for again.
  CHECK(browser.lookups[PPB_INSTANCE_INTERFACE] == 1);
  // The browser could supply it now; the wrapper keeps its missing answer.
  browser.withheld.clear();
  CHECK_FALSE(instance.IsFullFrame());
  CHECK(browser.lookups[PPB_INSTANCE_INTERFACE] == 1);

  pp::Var a("x");
  pp::Var b("y");
  // Both strings go through the same entry of the Var wrapper, so the second finds it filled.
  CHECK(browser.lookups[PPB_VAR_DEPRECATED_INTERFACE] == 1);
  // A second cache entry for the same name asks once more, then no more.
  static pp::internal::InterfaceCache second(PPB_VAR_DEPRECATED_INTERFACE);
  // This entry has its own state, so its first Get() raises the count from 1 to 2; the next one
  // returns the stored table.
  CHECK(second.Get() != nullptr);
  CHECK(second.Get() != nullptr);
  CHECK(browser.lookups[PPB_VAR_DEPRECATED_INTERFACE] == 2);
}

TEST_CASE("a cache entry asked before the module exists is not filled") {
  // Static because a filled entry is linked into the process-wide list that
  // ResetInterfaceCachesForTesting walks; a local one would leave a dangling pointer there.
  static pp::internal::InterfaceCache early("PPB_Core;0.3");
  // With no module, Get() returns before it changes the entry's state, which is why the same entry
  // can still be filled below.
  CHECK(early.Get() == nullptr);
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  CHECK(early.Get() != nullptr);
}

TEST_CASE("the instance interface of the browser") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(50);
  pp::Var window = instance.GetWindowObject();
  CHECK(window.AsString() == "window");
  CHECK(browser.StringRecord(window.pp_var())->ref_count == 1);

  pp::Var exception;
  pp::Var result = instance.ExecuteScript(pp::Var("boom"), &exception);
  CHECK(result.AsInt() == 42);
  CHECK(exception.AsString() == "boom");
  // The same script is run with an exception variable that starts as null instead of undefined; it
  // is expected to stay null and not receive "boom".
  pp::Var quiet{pp::Var::Null()};
  instance.ExecuteScript(pp::Var("boom"), &quiet);
  CHECK(quiet.IsNull());
  // Overwriting the variables drops the string references they hold. The script arguments were
  // temporaries and are already gone, so a live string here would mean an unbalanced reference.
  exception = pp::Var();
  result = pp::Var();
  window = pp::Var();
  CHECK(browser.LiveStrings() == 0);
}

TEST_CASE("per-instance objects") {
  Switches() = pp_testing::TestSwitches();
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  const PPP_Instance* table = InstanceTable();
  table->DidCreate(60, 0, nullptr, nullptr);
  // The registry returns the instance that DidCreate made; the pointer is valid until
  // DidDestroy(60).
  pp::Instance* instance = pp::Module::Get()->InstanceForPPInstance(60);
  int object = 0;
  instance->AddPerInstanceObject("PPP_Thing;1", &object);
  CHECK(pp::Instance::GetPerInstanceObject(60, "PPP_Thing;1") == &object);
  CHECK(pp::Instance::GetPerInstanceObject(60, "PPP_Other;1") == nullptr);
  CHECK(pp::Instance::GetPerInstanceObject(61, "PPP_Thing;1") == nullptr);

  // Unlike Module::AddPluginInterface, adding under a taken name is expected to be fatal even when
  // the pointer is the same.
  pp_testing::DeathResult death = pp_testing::RunInChild(
      [&] { instance->AddPerInstanceObject("PPP_Thing;1", &object); });
  CHECK(death.aborted);
  CHECK(death.first_line.find("ppapi/cpp/instance.cc:123: ") == 0);

  int other = 0;
  // Removal must name the registered pointer as well as the name: &other under a known name fails
  // one check, and an unknown name fails an earlier one below.
  death = pp_testing::RunInChild(
      [&] { instance->RemovePerInstanceObject("PPP_Thing;1", &other); });
  CHECK(death.first_line ==
        "ppapi/cpp/instance.cc:139: void "
        "pp::Instance::RemovePerInstanceObject(const std::string&, void*): "
        "Assertion `found->second == object' failed.\n");
  death = pp_testing::RunInChild(
      [&] { instance->RemovePerInstanceObject("PPP_None;1", &object); });
  CHECK(death.first_line.find("instance.cc:134: ") != std::string::npos);

  // Destroying an instance with a registered object is fatal.
  death = pp_testing::RunInChild([&] { table->DidDestroy(60); });
  CHECK(death.aborted);
  CHECK(death.first_line ==
        "ppapi/cpp/instance.cc:40: virtual pp::Instance::~Instance(): "
        "Assertion `interface_name_to_objects_.empty()' failed.\n");

  // The fatal calls ran in child processes, so here the instance and its entry still exist. The
  // object has to be removed first, because destroying the instance with it registered would
  // abort.
  instance->RemovePerInstanceObject("PPP_Thing;1", &object);
  CHECK(pp::Instance::GetPerInstanceObject(60, "PPP_Thing;1") == nullptr);
  table->DidDestroy(60);
}

namespace {

// Runs |scenario| in a child process whose hang ends in SIGALRM instead of
// stopping the test program; the child reports on standard error.
pp_testing::DeathResult RunBounded(
    const std::function<std::string()>& scenario) {
  // The scenario's text goes to standard error and comes back as first_line. If the alarm fires,
  // SIGALRM kills the child before it prints, so the caller's checks fail.
  return pp_testing::RunInChild([&] {
    alarm(30);  // a deadlock becomes a failure, not a hung test run
    std::fputs(scenario().c_str(), stderr);
  });
}

}  // namespace

TEST_CASE("a request nested in a lookup may use other cache entries") {
  // The browser answers the module's first var lookup only after it has made
  // the module create a 2D context (a view change served meanwhile).
  pp_testing::DeathResult result = RunBounded([] {
    Switches() = pp_testing::TestSwitches();
    FakeBrowser browser;
    ScopedFakeModule module(&browser);
    pp::Instance instance(41);
    bool nested = false;
    bool nested_ok = false;
    // The hook runs inside the browser's lookup, while the var entry is still marked as being
    // looked up. Creating the context there needs the graphics entry, which would deadlock if
    // Get() held its mutex across the browser call.
    browser.while_looking_up = [&](const std::string& name) {
      if (name != PPB_VAR_DEPRECATED_INTERFACE || nested) return;
      nested = true;
      pp::Graphics2D context(&instance, pp::Size(4, 4), false);
      nested_ok = !context.is_null();
    };
    // The first var of the scenario starts the lookup that triggers the hook; the nested context
    // is complete before this constructor gets its table.
    pp::Var text("x");
    // The nested request has already filled the graphics entry, so this context adds no lookup and
    // both counts stay at 1.
    pp::Graphics2D later(&instance, pp::Size(2, 2), false);
    bool ok = nested_ok && text.IsString() && !later.is_null() &&
              browser.lookups[PPB_VAR_DEPRECATED_INTERFACE] == 1 &&
              browser.lookups[PPB_GRAPHICS_2D_INTERFACE] == 1;
    return std::string(ok ? "ok\n" : "wrong answers\n");
  });
  CHECK(result.exited);
  CHECK(result.first_line == "ok\n");
}

TEST_CASE("a request nested in a lookup may use the same cache entry") {
  pp_testing::DeathResult result = RunBounded([] {
    Switches() = pp_testing::TestSwitches();
    FakeBrowser browser;
    ScopedFakeModule module(&browser);
    pp::Instance instance(42);
    bool nested = false;
    bool nested_ok = false;
    browser.while_looking_up = [&](const std::string& name) {
      // The nested lookup asks for the same name and so runs this hook again; the flag, set before
      // the inner context is made, stops the recursion at one level.
      if (name != PPB_GRAPHICS_2D_INTERFACE || nested) return;
      nested = true;
      pp::Graphics2D inner(&instance, pp::Size(4, 4), false);
      nested_ok = !inner.is_null();
    };
    // The outer Get() marks the entry and asks the browser. The inner Get() finds that mark and
    // its own thread's frame, so it asks the browser directly rather than waiting for itself.
    pp::Graphics2D outer(&instance, pp::Size(4, 4), false);
    // The nested lookup asked the browser itself; the entry is filled once
    // and not asked again.
    pp::Graphics2D later(&instance, pp::Size(2, 2), false);
    // The outer and the nested request make one lookup each, and the later context uses the filled
    // entry, which gives 2.
    bool ok = nested_ok && !outer.is_null() && !later.is_null() &&
              browser.lookups[PPB_GRAPHICS_2D_INTERFACE] == 2;
    return std::string(ok ? "ok\n" : "wrong answers\n");
  });
  CHECK(result.exited);
  CHECK(result.first_line == "ok\n");
}

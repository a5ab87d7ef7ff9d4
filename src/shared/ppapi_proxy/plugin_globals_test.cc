// The browser-interface registry: the browser is always asked, and only
// exact names of the proxy's own tables are handed out.
#include "src/shared/ppapi_proxy/plugin_globals.h"

#include <doctest/doctest.h>

#include <cstring>

#include "src/shared/ppapi_proxy/plugin_core.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"

using ppapi_proxy::LookupBrowserInterface;

// Compares the registry with a hand-written list, then runs lookups against a fake browser whose
// exported names are altered, and finally sets and clears the module id. Lookups are judged by the
// exact table pointer returned, and in the case table also by how many requests the browser saw.
TEST_CASE("the registry holds the 12 interfaces in search order") {
  const char* const kNames[] = {
      "PPB_Audio;0.5",           "PPB_AudioConfig;0.5",
      "PPB_Buffer(Dev);0.4",     "PPB_Core;0.3",
      "PPB_Graphics2D;0.3",      "PPB_Graphics3D(Dev);0.3",
      "PPB_ImageData;0.3",       "PPB_Instance;0.4",
      "PPB_URLLoader;0.1",       "PPB_URLRequestInfo;0.2",
      "PPB_URLResponseInfo;0.1", "PPB_Var(Deprecated);0.3",
  };
  const ppapi_proxy::InterfaceRegistryRow* rows =
      ppapi_proxy::InterfaceRegistry();
  // The bound is the registry's size, not that of kNames, so a new row needs a new name at the
  // same position here.
  for (uint32_t i = 0; i < ppapi_proxy::kInterfaceRegistrySize; ++i) {
    CAPTURE(i);
    CHECK(std::strcmp(rows[i].name, kNames[i]) == 0);
    CHECK(rows[i].getter() != nullptr);
  }
}

TEST_CASE("lookups hand out a table only for exact, exported names") {
  proxy_testing::FakeBrowser browser;
  // These edits separate the two conditions of a lookup: names exported without a row, and a row
  // whose name is not exported.
  browser.state().exported.insert("PPB_Core;0.4");
  browser.state().exported.insert("PPB_Unknown;1.0");
  browser.state().exported.erase("PPB_Graphics2D;0.3");
  struct Case {
    const char* name;
    const void* table;
  };
  const Case kCases[] = {
      {"PPB_Core;0.3", ppapi_proxy::PluginCore::GetInterface()},
      {"PPB_Var(Deprecated);0.3", ppapi_proxy::PluginVar::GetInterface()},
      {"PPB_Core;0.4", nullptr},        // exported, version differs
      {"ppb_core;0.3", nullptr},        // case differs
      {"PPB_Graphics2D;0.3", nullptr},  // ours, not exported
      {"PPB_Unknown;1.0", nullptr},     // exported, not ours
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // Counted per name before the lookup, so the check below demands exactly one new request even
    // for names that yield null.
    const size_t asked =
        browser.state().CountCalls(std::string("PPB_GetInterface ") + c.name);
    CHECK(LookupBrowserInterface(c.name) == c.table);
    CHECK(browser.state().CountCalls(std::string("PPB_GetInterface ") +
                                     c.name) == asked + 1);
  }
  // The same name succeeded in the loop above, so a null now shows that a failed call counts as
  // not exported and that no earlier answer is reused.
  browser.state().failing.insert("PPB_GetInterface");
  CHECK(LookupBrowserInterface("PPB_Core;0.3") == nullptr);
}

TEST_CASE("the module id is one per process") {
  // A null channel will do because the setter ignores it. The id is a process global, so clearing
  // it also keeps 17 from leaking into later tests.
  ppapi_proxy::SetModuleId(nullptr, 17);
  CHECK(ppapi_proxy::ModuleId() == 17);
  ppapi_proxy::ClearModuleId(nullptr);
  CHECK(ppapi_proxy::ModuleId() == 0);
}

// The core interface's local answers and its clock.
#include "src/shared/ppapi_proxy/plugin_core.h"

#include <doctest/doctest.h>

#include <thread>

#include "src/shared/ppapi_proxy/testing/fake_browser.h"

namespace {

const PPB_Core* Core() { return ppapi_proxy::PluginCore::GetInterface(); }

}  // namespace

TEST_CASE("time comes from the browser, -1 when it cannot be asked") {
  proxy_testing::FakeBrowser browser;
  CHECK(Core()->GetTime() == 1234.5);
  CHECK(Core()->GetTimeTicks() == 1234.5);
  CHECK(browser.state().CountCalls("PPB_Core_GetTime") == 2);
  browser.state().failing.insert("PPB_Core_GetTime");
  CHECK(Core()->GetTime() == -1.0);
  CHECK(Core()->GetTimeTicks() == -1.0);
}

TEST_CASE("memory comes from the C library") {
  void* block = Core()->MemAlloc(100);
  REQUIRE(block != nullptr);
  Core()->MemFree(block);
  Core()->MemFree(nullptr);
}

TEST_CASE("only the recorded main thread is the main thread") {
  // The test process never records one; the module process does (see the
  // whole-process tests).
  CHECK(Core()->IsMainThread() == PP_FALSE);
  PP_Bool on_other_thread = PP_TRUE;
  std::thread other([&] { on_other_thread = Core()->IsMainThread(); });
  other.join();
  CHECK(on_other_thread == PP_FALSE);
}

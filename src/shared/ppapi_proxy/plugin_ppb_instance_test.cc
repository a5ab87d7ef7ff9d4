// The instance interface against the fake browser.
#include "src/shared/ppapi_proxy/plugin_ppb_instance.h"

#include <doctest/doctest.h>

#include "src/shared/ppapi_proxy/testing/fake_browser.h"

namespace {

// Both cases call through the table twice, first with the fake answering normally and then with
// the method's name in failing, so the good and the neutral answer come from the same browser.
const PPB_Instance* Instance() {
  return ppapi_proxy::PluginInstance::GetInterface();
}

}  // namespace

TEST_CASE("binding answers the browser's flag, false on failure") {
  proxy_testing::FakeBrowser browser;
  CHECK(Instance()->BindGraphics(3, 100) == PP_TRUE);
  CHECK(browser.state().CountCalls("PPB_Instance_BindGraphics 3 100") == 1);
  browser.state().failing.insert("PPB_Instance_BindGraphics");
  CHECK(Instance()->BindGraphics(3, 100) == PP_FALSE);
}

TEST_CASE("the window object is decoded, undefined on failure") {
  proxy_testing::FakeBrowser browser;
  PP_Var window = Instance()->GetWindowObject(3);
  CHECK(window.type == PP_VARTYPE_INT32);
  // The fake answers with the integer 7, which is enough to show that the bytes were decoded.
  CHECK(window.value.as_int == 7);
  browser.state().failing.insert("PPB_Instance_GetWindowObject");
  window = Instance()->GetWindowObject(3);
  CHECK(window.type == PP_VARTYPE_UNDEFINED);
}

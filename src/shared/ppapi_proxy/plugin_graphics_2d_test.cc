// 2D contexts against the fake browser: creation, description, painting
// and flushes with completion callbacks.
#include "src/shared/ppapi_proxy/plugin_graphics_2d.h"

#include <doctest/doctest.h>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/callback_registry.h"
#include "src/shared/ppapi_proxy/completion_callback_rpc_server.h"
#include "src/shared/ppapi_proxy/plugin_image_data.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

namespace {

using ppapi_proxy::CallbackRegistry;
using proxy_testing::FakeBrowser;

// Each case builds its own FakeBrowser, calls through the function table that Graphics() returns,
// and then reads the calls recorded in browser.state(). Putting a method's name into
// state().failing makes its calls fail, which is how the error answers are reached. A flush is
// followed to its end by taking the callback id the fake stored and passing it to
// RunCompletionCallback, which must reach Completed. The completions counter is shared by the
// file, so it is reset before it is counted.
const PPB_Graphics2D* Graphics() {
  return ppapi_proxy::PluginGraphics2D::GetInterface();
}

int completions = 0;
void Completed(void*, int32_t) { ++completions; }

}  // namespace

TEST_CASE("a context is created, described and never tracked") {
  FakeBrowser browser;
  const PP_Size size = {64, 32};
  const PP_Resource context = Graphics()->Create(1, &size, PP_TRUE);
  REQUIRE(context != 0);
  CHECK(Graphics()->IsGraphics2D(context) == PP_FALSE);
  PP_Size described = {0, 0};
  PP_Bool opaque = PP_FALSE;
  CHECK(Graphics()->Describe(context, &described, &opaque) == PP_TRUE);
  CHECK(described.width == 64);
  CHECK(opaque == PP_TRUE);
  PP_ImageDataDesc desc = {};
  // 77 is a marker: the image interface must refuse an id it does not track and leave the caller's
  // struct alone.
  desc.stride = 77;
  CHECK(ppapi_proxy::PluginImageData::GetInterface()->Describe(
            context, &desc) == PP_FALSE);
  CHECK(desc.stride == 77);
  browser.state().failing = {"PPB_Graphics2D_Describe",
                             "PPB_Graphics2D_Create"};
  opaque = PP_FALSE;  // the browser would answer opaque
  CHECK(Graphics()->Describe(context, &described, &opaque) == PP_FALSE);
  CHECK(opaque == PP_FALSE);
  CHECK(Graphics()->Create(1, &size, PP_TRUE) == 0);
}

TEST_CASE("paint, scroll and replace send their records") {
  FakeBrowser browser;
  const PP_Point top_left = {1, 2};
  const PP_Rect source = {{0, 0}, {4, 4}};
  Graphics()->PaintImageData(100, 200, &top_left, &source);
  // A null source rectangle must not keep the call from being sent, so two paints are counted
  // below.
  Graphics()->PaintImageData(100, 200, &top_left, nullptr);
  Graphics()->Scroll(100, nullptr, &top_left);
  Graphics()->ReplaceContents(100, 200);
  CHECK(browser.state().CountCalls("PPB_Graphics2D_PaintImageData 100 200") ==
        2);
  CHECK(browser.state().CountCalls("PPB_Graphics2D_Scroll 100") == 1);
  CHECK(browser.state().CountCalls("PPB_Graphics2D_ReplaceContents 100 200") ==
        1);
}

TEST_CASE("a flush needs a callback and completes through the registry") {
  FakeBrowser browser;
  // The last check compares with this count, so entries already in the registry do not matter.
  const size_t pending = CallbackRegistry::Get()->PendingCount();
  CHECK(Graphics()->Flush(100, PP_MakeCompletionCallback(nullptr, nullptr)) ==
        PP_ERROR_BADARGUMENT);
  CHECK(browser.state().CountCalls("PPB_Graphics2D_Flush") == 0);

  completions = 0;
  CHECK(Graphics()->Flush(100, PP_MakeCompletionCallback(Completed, nullptr)) ==
        PP_OK_COMPLETIONPENDING);
  int32_t id = 0;
  {
    // The lock ends with this block, so it is not held while the callback runs.
    std::lock_guard<std::mutex> lock(browser.state().mutex);
    REQUIRE(browser.state().flush_callback_ids.size() == 1);
    id = browser.state().flush_callback_ids[0];
  }
  proxy_testing::HandlerCall call;
  ppapi_proxy::CompletionCallbackRpcServer::RunCompletionCallback(
      &call.rpc, call.done(), id, PP_OK, 0, nullptr);
  CHECK(call.rpc.result == vesk::SRPC_OK);
  CHECK(completions == 1);

  browser.state().failing = {"PPB_Graphics2D_Flush"};
  CHECK(Graphics()->Flush(100, PP_MakeCompletionCallback(Completed, nullptr)) ==
        PP_ERROR_FAILED);
  // A failed flush must take its callback out of the registry again, without running it.
  CHECK(CallbackRegistry::Get()->PendingCount() == pending);
  CHECK(completions == 1);
}

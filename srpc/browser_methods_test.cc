// The client routines of the browser methods: each reaches the browser
// under its exact signature with its arguments in order.
#include "srpc/browser_methods.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

#include "src/shared/ppapi_proxy/testing/fake_browser.h"

TEST_CASE("the 60 browser signatures are distinct") {
  std::set<std::string> signatures(std::begin(vesk::kBrowserMethodSignatures),
                                   std::end(vesk::kBrowserMethodSignatures));
  CHECK(signatures.size() == vesk::kBrowserMethodCount);
}

TEST_CASE("client routines send their method with its arguments") {
  proxy_testing::FakeBrowser browser;
  vesk::SrpcChannel* channel = browser.module_channel();
  int32_t flag = 0;
  CHECK(vesk::PpbRpcClient::PPB_Audio_IsAudio(channel, 11, &flag) ==
        vesk::SRPC_APP_ERROR);  // the fake browser does not serve audio
  CHECK(vesk::PpbRpcClient::ReleaseResourceMultipleTimes(channel, 12, 3) ==
        vesk::SRPC_OK);
  CHECK(vesk::PpbRpcClient::PPB_URLLoader_Open(channel, 1, 2, 3, &flag) ==
        vesk::SRPC_APP_ERROR);
  CHECK(vesk::PpbRpcClient::PPB_Core_CallOnMainThread(channel, 5, 6, 7) ==
        vesk::SRPC_APP_ERROR);
  char capability[16] = {};
  CHECK(vesk::ObjectStubRpcClient::Deallocate(channel, 16, capability) ==
        vesk::SRPC_APP_ERROR);
  CHECK(browser.state().CountCalls("PPB_Audio_IsAudio 11") == 1);
  CHECK(browser.state().CountCalls("ReleaseResourceMultipleTimes 12 3") == 1);
  CHECK(browser.state().CountCalls("PPB_URLLoader_Open 1 2 3") == 1);
  CHECK(browser.state().CountCalls("PPB_Core_CallOnMainThread 5 6 7") == 1);
  CHECK(browser.state().CountCalls("Deallocate") == 1);
}

TEST_CASE("a channel whose browser lacks the signature sends nothing") {
  proxy_testing::FakeBrowser browser;
  vesk::SrpcChannel* channel = browser.module_channel();
  vesk::DeleteService(channel->client);
  channel->client = vesk::NewServiceFromText("PPB_Core_GetTime:d:\n");
  double time = 0;
  CHECK(vesk::PpbRpcClient::PPB_Core_GetTime(channel, &time) ==
        vesk::SRPC_APP_ERROR);
  std::lock_guard<std::mutex> lock(browser.state().mutex);
  CHECK(browser.state().calls.empty());
}

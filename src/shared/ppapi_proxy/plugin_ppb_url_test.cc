// URL loading against the fake browser: every served operation is one
// browser call; completions are registered first and dropped when the call
// fails; response bytes go straight into the caller's buffer; property
// values travel in the var encoding.
#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/callback_registry.h"
#include "src/shared/ppapi_proxy/completion_callback_rpc_server.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_loader.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_request_info.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_response_info.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

namespace {

using ppapi_proxy::CallbackRegistry;
using proxy_testing::FakeBrowser;

// Drives the loader, request and response tables against a fake browser that logs each call as
// text and can be told to fail or to give a chosen answer. The tests call through the public
// tables, then compare the return values, the log and the caller's buffer. Completions are played
// by hand: a test digs the callback id out of the log and passes it to the completion handler, as
// the browser would. The callback registry outlives the single test, so pending callbacks are
// compared with a count taken beforehand.
const PPB_URLLoader* Loader() {
  return ppapi_proxy::PluginURLLoader::GetInterface();
}
const PPB_URLRequestInfo* Request() {
  return ppapi_proxy::PluginURLRequestInfo::GetInterface();
}
const PPB_URLResponseInfo* Response() {
  return ppapi_proxy::PluginURLResponseInfo::GetInterface();
}

// Records what a completion callback did: how often it ran and the result of its latest run.
struct Completion {
  int runs = 0;
  int32_t result = 0;
};
// user_data is the Completion given to CallbackFor, so that object has to be alive whenever the
// callback can still run.
void Complete(void* user_data, int32_t result) {
  Completion* completion = static_cast<Completion*>(user_data);
  ++completion->runs;
  completion->result = result;
}

PP_CompletionCallback CallbackFor(Completion* completion) {
  return PP_MakeCompletionCallback(Complete, completion);
}
// A callback without a function, which the asynchronous operations refuse before they call the
// browser.
const PP_CompletionCallback kNoFunction =
    PP_MakeCompletionCallback(nullptr, nullptr);

// The callback id of the latest browser call starting with |prefix|: its
// last number.
int32_t LastCallbackId(FakeBrowser* browser, const std::string& prefix) {
  // Held for the whole scan, so the log cannot change under the iterators.
  std::lock_guard<std::mutex> lock(browser->state().mutex);
  // Walks from the newest call backwards, so an earlier call of the same method is not picked up.
  for (auto call = browser->state().calls.rbegin();
       call != browser->state().calls.rend(); ++call) {
    if (call->compare(0, prefix.size(), prefix) == 0) {
      // The id is the last argument logged: "PPB_URLLoader_Open 300 301 7" gives 7.
      return std::stoi(call->substr(call->rfind(' ') + 1));
    }
  }
  // 0 cannot be mistaken for an id, since the loader treats a registration result of 0 as a
  // refusal.
  return 0;
}

}  // namespace

TEST_CASE("loader, request and response operations go to the browser") {
  FakeBrowser browser;
  const PP_Resource loader = Loader()->Create(1);
  // The fake browser numbers its resources from 300, so the loader, request and response get 300,
  // 301 and 302 in the order they are made here.
  CHECK(loader == 300);
  CHECK(Loader()->IsURLLoader(loader) == PP_TRUE);
  const PP_Resource request = Request()->Create(1);
  CHECK(request == 301);
  CHECK(Request()->IsURLRequestInfo(request) == PP_TRUE);
  Completion opened;
  CHECK(Loader()->Open(loader, request, CallbackFor(&opened)) ==
        PP_OK_COMPLETIONPENDING);
  const int32_t open_id = LastCallbackId(&browser, "PPB_URLLoader_Open");
  // Checks the argument order as well: loader, request, then callback id.
  CHECK(browser.state().CountCalls("PPB_URLLoader_Open 300 301 " +
                                   std::to_string(open_id)) == 1);
  proxy_testing::HandlerCall call;
  // Plays the browser's later answer to Open. The 0 and null say that no bytes come with it.
  ppapi_proxy::CompletionCallbackRpcServer::RunCompletionCallback(
      &call.rpc, call.done(), open_id, PP_OK, 0, nullptr);
  CHECK(opened.runs == 1);
  CHECK(opened.result == PP_OK);

  const PP_Resource response = Loader()->GetResponseInfo(loader);
  CHECK(response == 302);
  CHECK(Response()->IsURLResponseInfo(response) == PP_TRUE);
  const PP_Var status =
      Response()->GetProperty(response, PP_URLRESPONSEPROPERTY_STATUSCODE);
  CHECK(status.type == PP_VARTYPE_INT32);
  CHECK(status.value.as_int == 200);
  // The 3 is the status code property as it is sent to the browser.
  CHECK(browser.state().CountCalls("PPB_URLResponseInfo_GetProperty 302 3") ==
        1);
  // Here the call succeeds and the browser itself answers 0, unlike the failing case tested
  // further down.
  CHECK(Response()->GetBodyAsFileRef(response) == 0);
  Completion finished;
  CHECK(Loader()->FinishStreamingToFile(loader, CallbackFor(&finished)) ==
        PP_OK_COMPLETIONPENDING);
  CHECK(browser.state().CountCalls("PPB_URLLoader_FinishStreamingToFile 300") ==
        1);
}

TEST_CASE("the body is read straight into the caller's buffer") {
  FakeBrowser browser;
  browser.state().response_body = "hello, world";
  Completion completion;
  char buffer[16];
  // The dots make any byte written past the answered count visible.
  std::memset(buffer, '.', sizeof(buffer));
  // The body has 12 bytes, so the three reads give 5, then the remaining 7 although 16 are asked
  // for, then 0 at the end.
  CHECK(Loader()->ReadResponseBody(300, buffer, 5, CallbackFor(&completion)) ==
        5);
  CHECK(std::string(buffer, 6) == "hello.");
  CHECK(Loader()->ReadResponseBody(300, buffer, 16, CallbackFor(&completion)) ==
        7);
  // The seven new bytes replace "hello.." and the eighth is still a dot.
  CHECK(std::string(buffer, 8) == ", world.");
  CHECK(Loader()->ReadResponseBody(300, buffer, 16, CallbackFor(&completion)) ==
        0);
  // A read answered at once reports through its return value alone.
  CHECK(completion.runs == 0);
}

TEST_CASE("a negative read count asks the browser for 0 bytes") {
  FakeBrowser browser;
  browser.state().response_body = "data";
  Completion completion;
  char buffer[4] = {'.', '.', '.', '.'};
  CHECK(Loader()->ReadResponseBody(300, buffer, -5, CallbackFor(&completion)) ==
        0);
  // The count was clamped from -5 to 0 before sending; the callback id follows the trailing space.
  CHECK(browser.state().CountCalls("PPB_URLLoader_ReadResponseBody 300 0 ") ==
        1);
  CHECK(std::string(buffer, 4) == "....");
}

TEST_CASE("a read answered later is copied into the buffer at completion") {
  FakeBrowser browser;
  browser.state().read_answer_override = true;
  // Makes the browser put the read off, so the bytes have to come with the completion instead of
  // the reply.
  browser.state().read_answer = PP_OK_COMPLETIONPENDING;
  Completion completion;
  char buffer[8];
  std::memset(buffer, '.', sizeof(buffer));
  CHECK(Loader()->ReadResponseBody(300, buffer, 4, CallbackFor(&completion)) ==
        PP_OK_COMPLETIONPENDING);
  const int32_t id = LastCallbackId(&browser, "PPB_URLLoader_ReadResponseBody");
  char bytes[] = "abc";
  proxy_testing::HandlerCall call;
  // Delivers result 3 with 3 bytes. The buffer was registered together with the callback, which is
  // how the handler knows where to copy them.
  ppapi_proxy::CompletionCallbackRpcServer::RunCompletionCallback(
      &call.rpc, call.done(), id, 3, 3, bytes);
  CHECK(completion.runs == 1);
  CHECK(completion.result == 3);
  // Three bytes land and the rest stays as it was, although the read had room for four.
  CHECK(std::string(buffer, 5) == "abc..");
}

TEST_CASE("an answer claiming more bytes than arrived fails the read") {
  FakeBrowser browser;
  browser.state().response_body = "ab";
  browser.state().read_answer_override = true;
  // Claims 4 bytes while the body holds only 2. Returning 4 would let the module read two bytes
  // that never arrived.
  browser.state().read_answer = 4;
  const size_t pending = CallbackRegistry::Get()->PendingCount();
  Completion completion;
  char buffer[4];
  CHECK(Loader()->ReadResponseBody(300, buffer, 4, CallbackFor(&completion)) ==
        PP_ERROR_FAILED);
  // The refused read also takes its callback back out of the registry.
  CHECK(CallbackRegistry::Get()->PendingCount() == pending);
}

TEST_CASE("failing browser calls give -2 and the callback never runs") {
  struct Case {
    const char* method;
    // A plain function pointer is enough because the lambdas below capture nothing.
    int32_t (*call)(PP_CompletionCallback callback, char* buffer);
  };
  const Case kCases[] = {
      {"PPB_URLLoader_Open",
       [](PP_CompletionCallback callback, char*) {
         return Loader()->Open(300, 301, callback);
       }},
      {"PPB_URLLoader_ReadResponseBody",
       [](PP_CompletionCallback callback, char* buffer) {
         return Loader()->ReadResponseBody(300, buffer, 4, callback);
       }},
      {"PPB_URLLoader_FinishStreamingToFile",
       [](PP_CompletionCallback callback, char*) {
         return Loader()->FinishStreamingToFile(300, callback);
       }},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.method);
    // A new browser for each case keeps the logs and the failing methods apart.
    FakeBrowser browser;
    browser.state().response_body = "data";
    browser.state().failing = {c.method};
    const size_t pending = CallbackRegistry::Get()->PendingCount();
    Completion completion;
    char buffer[4] = {'.', '.', '.', '.'};
    CHECK(c.call(CallbackFor(&completion), buffer) == PP_ERROR_FAILED);
    // The call did reach the browser, so this is the failed call path and not an early refusal.
    CHECK(browser.state().CountCalls(c.method) == 1);
    CHECK(CallbackRegistry::Get()->PendingCount() == pending);
    CHECK(completion.runs == 0);
    // For the read this shows that the bytes of a failed reply stay in the scratch buffer.
    CHECK(std::string(buffer, 4) == "....");
  }
}

TEST_CASE("asynchronous operations without a function give -4, send nothing") {
  FakeBrowser browser;
  char buffer[4];
  CHECK(Loader()->Open(300, 301, kNoFunction) == PP_ERROR_BADARGUMENT);
  CHECK(Loader()->ReadResponseBody(300, buffer, 4, kNoFunction) ==
        PP_ERROR_BADARGUMENT);
  CHECK(Loader()->FinishStreamingToFile(300, kNoFunction) ==
        PP_ERROR_BADARGUMENT);
  std::lock_guard<std::mutex> lock(browser.state().mutex);
  // The callback is registered first, and the refusal returns before the channel is used.
  CHECK(browser.state().calls.empty());
}

TEST_CASE("other failing calls give their failure values") {
  FakeBrowser browser;
  browser.state().failing = {"PPB_URLLoader_Create",
                             "PPB_URLLoader_IsURLLoader",
                             "PPB_URLLoader_GetResponseInfo",
                             "PPB_URLRequestInfo_Create",
                             "PPB_URLRequestInfo_IsURLRequestInfo",
                             "PPB_URLRequestInfo_SetProperty",
                             "PPB_URLResponseInfo_IsURLResponseInfo",
                             "PPB_URLResponseInfo_GetProperty",
                             "PPB_URLResponseInfo_GetBodyAsFileRef"};
  CHECK(Loader()->Create(1) == 0);
  CHECK(Loader()->IsURLLoader(300) == PP_FALSE);
  CHECK(Loader()->GetResponseInfo(300) == 0);
  CHECK(Request()->Create(1) == 0);
  CHECK(Request()->IsURLRequestInfo(301) == PP_FALSE);
  CHECK(Request()->SetProperty(301, PP_URLREQUESTPROPERTY_METHOD,
                               PP_MakeInt32(1)) == PP_FALSE);
  CHECK(Response()->IsURLResponseInfo(302) == PP_FALSE);
  const PP_Var value =
      Response()->GetProperty(302, PP_URLRESPONSEPROPERTY_STATUSCODE);
  // The property has no error code, so an undefined var is the only sign of failure.
  CHECK(value.type == PP_VARTYPE_UNDEFINED);
  CHECK(Response()->GetBodyAsFileRef(302) == 0);
}

TEST_CASE("SetProperty sends the encoded value; an unencodable one nothing") {
  FakeBrowser browser;
  const PP_Var url = ppapi_proxy::MakeStringVar(1, "tone.txt");
  CHECK(Request()->SetProperty(301, PP_URLREQUESTPROPERTY_URL, url) == PP_TRUE);
  char expected[64];
  uint32_t expected_bytes = sizeof(expected);
  // Encodes the same var separately to get the exact bytes the browser should have received.
  REQUIRE(ppapi_proxy::EncodeOneVar(url, expected, &expected_bytes));
  {
    std::lock_guard<std::mutex> lock(browser.state().mutex);
    // Required, because the next check indexes the first element.
    REQUIRE(browser.state().property_values.size() == 1);
    CHECK(browser.state().property_values[0] ==
          std::string(expected, expected_bytes));
  }
  CHECK(browser.state().CountCalls("PPB_URLRequestInfo_SetProperty 301 0") ==
        1);
  // SetProperty does not take over the caller's reference, so the test releases the string itself.
  ppapi_proxy::ReleaseVars(&url, 1);

  // 70000 characters are more than one message can carry, so encoding fails.
  const PP_Var too_long =
      ppapi_proxy::MakeStringVar(1, std::string(70000, 'x'));
  CHECK(Request()->SetProperty(301, PP_URLREQUESTPROPERTY_URL, too_long) ==
        PP_FALSE);
  ppapi_proxy::ReleaseVars(&too_long, 1);
  PP_Var unknown = PP_MakeUndefined();
  const int32_t bad_type = 99;
  // Writes 99 straight into the bytes of the type field, giving a var of no known type.
  std::memcpy(&unknown.type, &bad_type, sizeof(bad_type));
  CHECK(Request()->SetProperty(301, PP_URLREQUESTPROPERTY_URL, unknown) ==
        PP_FALSE);
  // Still the one call from the first part: neither refused value was sent.
  CHECK(browser.state().CountCalls("PPB_URLRequestInfo_SetProperty") == 1);
}

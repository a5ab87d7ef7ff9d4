// pp::URLLoader, pp::URLRequestInfo, pp::URLResponseInfo and
// pp::FileRef_Dev against the fake browser: every operation forwards with
// the wrapper's handle, results that are resources are taken over, and
// each wrapper has its missing-interface results.
#include "ppapi/cpp/url_loader.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/cpp/file_ref_dev.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/testing/fake_browser.h"
#include "ppapi/cpp/url_request_info.h"
#include "ppapi/cpp/url_response_info.h"

using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// Drives the URL and file-reference wrappers through a fake browser and compares their results
// with the fake's own records of requests, loaders and reference counts. Each case builds the
// FakeBrowser first, then the ScopedFakeModule that points at it, then the wrappers. The first
// case follows a load from request to closed loader, and the other two check the results given
// when interfaces are missing. The counter is shared by the cases, so those that check it set it
// to 0 first.
int g_completions = 0;
void Completed(void*, int32_t) { ++g_completions; }

}  // namespace

// The inner block ends the life of the request, loaders and response before the counts are read,
// while the fake browser is still there to be inspected.
TEST_CASE("a load: request, open, response and body") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  browser.response_body = "frequency=440\n";
  {
    pp::URLRequestInfo request(&instance);
    REQUIRE(!request.is_null());
    CHECK(request.SetURL("settings.txt"));
    CHECK(request.SetMethod("GET"));
    // An integer is not accepted as headers, so this shows that the browser's refusal comes back
    // as false.
    CHECK(!request.SetProperty(PP_URLREQUESTPROPERTY_HEADERS, pp::Var(3)));
    CHECK(browser.requests[request.pp_resource()][PP_URLREQUESTPROPERTY_URL] ==
          "settings.txt");
    CHECK(
        browser.requests[request.pp_resource()][PP_URLREQUESTPROPERTY_METHOD] ==
        "GET");

    pp::URLLoader loader(&instance);
    // The constructor taking a reference must create a separate loader, just as the pointer form
    // does; the differing handles below prove it.
    pp::URLLoader same_kind(instance);
    REQUIRE(!loader.is_null());
    REQUIRE(!same_kind.is_null());
    CHECK(loader.pp_resource() != same_kind.pp_resource());
    CHECK(browser.resource_refs[loader.pp_resource()] == 1);
    CHECK(loader.Open(request, pp::CompletionCallback(Completed, nullptr)) ==
          PP_OK_COMPLETIONPENDING);
    CHECK(browser.loaders[loader.pp_resource()].request ==
          request.pp_resource());
    // An empty callback is refused even though the same request was accepted just before.
    CHECK(loader.Open(request, pp::CompletionCallback()) ==
          PP_ERROR_BADARGUMENT);

    pp::URLResponseInfo response = loader.GetResponseInfo();
    REQUIRE(!response.is_null());
    // A count of 1 shows that the wrapper took over the returned reference; adding its own would
    // give 2.
    CHECK(browser.resource_refs[response.pp_resource()] == 1);
    CHECK(response.GetStatusCode() == 200);
    CHECK(response.GetURL().AsString() == "http://page/settings.txt");
    CHECK(response.GetHeaders().IsUndefined());
    CHECK(response.GetBodyAsFileRef().is_null());

    // The buffer is smaller than the 14-byte body on purpose: with at most 8 bytes a call, at
    // least two reads deliver data, and a further read returning 0 ends the loop.
    char buffer[8];
    std::string body;
    for (;;) {
      const int32_t read = loader.ReadResponseBody(
          buffer, sizeof(buffer), pp::CompletionCallback(Completed, nullptr));
      // Errors are negative, so this must come before the cast to size_t below, which would turn
      // one into a huge length.
      REQUIRE(read >= 0);
      if (read == 0) break;
      body.append(buffer, static_cast<size_t>(read));
    }
    CHECK(body == browser.response_body);
    // Starting from -1 makes it visible that the call wrote both values; 14 is the length of
    // "frequency=440" plus its newline.
    int64_t received = -1, total = -1;
    CHECK(loader.GetDownloadProgress(&received, &total));
    CHECK(received == 14);
    CHECK(total == 14);
    CHECK(loader.GetUploadProgress(&received, &total));
    CHECK(loader.FollowRedirect(pp::CompletionCallback(Completed, nullptr)) ==
          PP_OK_COMPLETIONPENDING);
    CHECK(loader.FinishStreamingToFile(pp::CompletionCallback(
              Completed, nullptr)) == PP_OK_COMPLETIONPENDING);
    loader.Close();
    // Close does not drop the handle: it can still be used to look up the loader's record.
    CHECK(browser.loaders[loader.pp_resource()].closed);
  }
  // Each handle must be back at 0 here; a positive count would be a leaked reference.
  for (const auto& refs : browser.resource_refs) {
    CAPTURE(refs.first);
    CHECK(refs.second == 0);
  }
  CHECK(browser.bad_resource_calls == 0);
  CHECK(browser.LiveStrings() == 0);
}

TEST_CASE("URL wrappers without their interfaces give their missing values") {
  FakeBrowser browser;
  // The interfaces are withheld before the module is set up, so no lookup can find them.
  browser.withheld = {PPB_URLLOADER_INTERFACE, PPB_URLREQUESTINFO_INTERFACE,
                      PPB_URLRESPONSEINFO_INTERFACE};
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  g_completions = 0;
  pp::URLRequestInfo request(&instance);
  CHECK(request.is_null());
  CHECK(!request.SetURL("x"));
  pp::URLLoader loader(&instance);
  CHECK(loader.is_null());
  const pp::CompletionCallback cc(Completed, nullptr);
  CHECK(loader.Open(request, cc) == PP_ERROR_NOINTERFACE);
  CHECK(loader.FollowRedirect(cc) == PP_ERROR_NOINTERFACE);
  char buffer[4];
  CHECK(loader.ReadResponseBody(buffer, 4, cc) == PP_ERROR_NOINTERFACE);
  CHECK(loader.FinishStreamingToFile(cc) == PP_ERROR_NOINTERFACE);
  int64_t received = -1, total = -1;
  CHECK(!loader.GetDownloadProgress(&received, &total));
  CHECK(!loader.GetUploadProgress(&received, &total));
  // Still -1: a failed progress call leaves the caller's variables alone.
  CHECK(received == -1);
  CHECK(total == -1);
  CHECK(loader.GetResponseInfo().is_null());
  loader.Close();
  // GetResponseInfo has no interface to work with here, so the response is built directly from
  // handle 0 to reach its own fallbacks.
  pp::URLResponseInfo response(pp::PassRef(), 0);
  CHECK(response.GetProperty(PP_URLRESPONSEPROPERTY_URL).IsUndefined());
  // The missing property is undefined rather than an integer, which GetStatusCode turns into 0.
  CHECK(response.GetStatusCode() == 0);
  CHECK(response.GetBodyAsFileRef().is_null());
  // The failures are reported by return value alone; the callback is not run as well.
  CHECK(g_completions == 0);
  CHECK(browser.resource_refs.empty());
}

TEST_CASE("file references are never offered: every operation is missing") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  g_completions = 0;
  // Seeds handle 9 with one reference, as if the browser held it; |file_system| then adds its own,
  // making 2.
  browser.resource_refs[9] = 1;
  pp::Resource file_system(9);
  pp::FileRef_Dev file(file_system, "/a/b");
  CHECK(file.is_null());
  pp::FileRef_Dev other(file_system, std::string("/c"));
  CHECK(other.is_null());
  CHECK(file.GetFileSystemType() == 0);
  CHECK(file.GetName().IsUndefined());
  CHECK(file.GetPath().IsUndefined());
  CHECK(file.GetParent().is_null());
  const pp::CompletionCallback cc(Completed, nullptr);
  CHECK(file.MakeDirectory(cc) == PP_ERROR_NOINTERFACE);
  CHECK(file.MakeDirectoryIncludingAncestors(cc) == PP_ERROR_NOINTERFACE);
  pp::FileInfo_Dev info;
  CHECK(file.Query(&info, cc) == PP_ERROR_NOINTERFACE);
  CHECK(file.Touch(1.0, 2.0, cc) == PP_ERROR_NOINTERFACE);
  CHECK(file.Delete(cc) == PP_ERROR_NOINTERFACE);
  CHECK(file.Rename(other, cc) == PP_ERROR_NOINTERFACE);
  CHECK(g_completions == 0);
  // The many calls above caused a single lookup, so a negative answer is remembered too.
  CHECK(browser.lookups["PPB_FileRef(Dev);0.5"] == 1);  // asked once

  // Handles given to it are still counted like any resource.
  {
    pp::FileRef_Dev adopted(pp::PassRef(), 9);
    browser.resource_refs[9]++;  // the reference it took over
    pp::FileRef_Dev added(9);
    // 2 from before the block, 1 adopted and recorded by hand, and 1 that |added| took itself make
    // 4; leaving the block releases the last two.
    CHECK(browser.resource_refs[9] == 4);
  }
  CHECK(browser.resource_refs[9] == 2);
  CHECK(browser.bad_resource_calls == 0);
}

// The module process end to end: a forked child runs ModuleRuntimeMain on
// descriptor 3 with the recording fake module, and the test acts as the
// browser over SRPC.
#include "src/shared/ppapi_proxy/ppp_rpc_server.h"

#include <doctest/doctest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"
#include "src/shared/ppapi_proxy/testing/fake_module.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc_service.h"

namespace {

using proxy_testing::ModuleProcess;
using proxy_testing::ResetFakeModule;
using proxy_testing::TheFakeModule;

// Most cases fork a module process, initialise it over SRPC, send it requests by signature and
// finish with Shutdown and Wait, which must give exit status 0. What the child asks of the browser
// is served in the test process and recorded in module.state(). The fake module lives on the other
// side: the child works on its copy from the fork, so hooks have to be installed before the
// ModuleProcess is built. Two cases call the handlers directly on a zeroed local channel instead,
// to watch descriptors and globals in their own process.
vesk::VeskSrpcError Shutdown(ModuleProcess* module) {
  return vesk::CallBySignature(module->channel(), "PPP_ShutdownModule::");
}

// Each C in the signature is sent as a byte count and a pointer, so the NULs that end the strings
// must be counted in argn and argv. argc is sent separately and may disagree with them, which the
// malformed request below relies on.
vesk::VeskSrpcError DidCreate(ModuleProcess* module, int32_t instance,
                              const std::string& argn, const std::string& argv,
                              int32_t argc, int32_t* success) {
  return vesk::CallBySignature(
      module->channel(), "PPP_Instance_DidCreate:iiCC:i", instance, argc,
      static_cast<uint32_t>(argn.size()), argn.data(),
      static_cast<uint32_t>(argv.size()), argv.data(), success);
}

}  // namespace

TEST_CASE("discovery answers the 22 methods in 546 bytes") {
  ResetFakeModule();
  ModuleProcess module;
  REQUIRE(module.connected());
  char text[4000] = {};
  // Room on entry, bytes written on return.
  uint32_t text_bytes = sizeof(text);
  // Discovery is method 0 and lists itself on the first line.
  REQUIRE(vesk::CallByNumber(module.channel(), 0, &text_bytes, text) ==
          vesk::SRPC_OK);
  // The count includes the closing NUL, hence one more than strlen gives.
  CHECK(text_bytes == 546);
  CHECK(std::strlen(text) == 545);
  std::string lines(text);
  CHECK(lines.compare(0, 21, "service_discovery::C\n") == 0);
  size_t line_count = 0;
  // Each comparison adds 0 or 1; every method's line ends in a newline, so this counts methods.
  for (char c : lines) line_count += c == '\n';
  CHECK(line_count == 22);
  // The expected last line is 35 characters long with its newline, which pins the end of the table
  // as well as its start.
  CHECK(lines.substr(lines.size() - 35) ==
        "PPP_Instance_GetInstanceObject:i:C\n");
  // Shutdown is answered even though this module was never initialised.
  CHECK(Shutdown(&module) == vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("initialisation with an upcall channel calls the module") {
  ResetFakeModule();
  ModuleProcess module;
  REQUIRE(module.connected());
  int32_t module_pid = 0;
  // Not a value the module is expected to return, so the 0 below must have come from the child.
  int32_t init_result = 99;
  REQUIRE(module.Initialize(true, 7, &module_pid, &init_result) ==
          vesk::SRPC_OK);
  CHECK(init_result == 0);
  CHECK(module_pid > 0);
  // The handler ran in the forked child, so it must report a process id other than the test's.
  CHECK(module_pid != getpid());
  // The module looked up the core interface through the getter.
  CHECK(module.state().CountCalls("PPB_GetInterface PPB_Core;0.3") == 1);
  int32_t exported = -1;
  CHECK(vesk::CallBySignature(module.channel(), "PPP_GetInterface:s:i",
                              "PPP_Instance;0.4", &exported) == vesk::SRPC_OK);
  CHECK(exported == 1);
  // The version is part of the name. An interface the module does not have is a normal answer of
  // 0, not a failed request.
  CHECK(vesk::CallBySignature(module.channel(), "PPP_GetInterface:s:i",
                              "PPP_Instance;0.5", &exported) == vesk::SRPC_OK);
  CHECK(exported == 0);
  CHECK(Shutdown(&module) == vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("initialisation without a usable upcall channel unwinds") {
  // Called directly: the transport cannot carry the descriptor -1.
  struct Case {
    const char* name;
    bool closed_peer;  // else: no descriptor at all
  };
  // In the second case the socket itself is valid, but nobody is left to answer discovery on it,
  // so opening the connection fails later than with -1.
  const Case kCases[] = {{"descriptor -1", false},
                         {"peer gone before discovery", true}};
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    ResetFakeModule();
    proxy_testing::InitTestProcess();
    vesk::SrpcChannel channel;
    // Zeroing leaves the client service null, as the handler reads and replaces that pointer.
    std::memset(&channel, 0, sizeof(channel));
    int upcall = -1;
    int peer = -1;
    if (c.closed_peer) {
      int fds[2];
      REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
      upcall = fds[0];
      peer = fds[1];
      close(peer);
    }
    proxy_testing::HandlerCall call(&channel);
    // The service text is valid, so the main channel is already set up when the upcall step fails.
    // That makes the null checks below a test of the unwinding rather than of an early return.
    std::string text = proxy_testing::BrowserServiceText();
    int32_t module_pid = 5;
    int32_t init_result = 5;
    ppapi_proxy::PppRpcServer::PPP_InitializeModule(&call.rpc, call.done(), 0,
                                                    7, upcall, &text[0],
                                                    &module_pid, &init_result);
    CHECK(call.runs == 1);
    CHECK(call.rpc.result == vesk::SRPC_APP_ERROR);
    // The module's entry point must not run without an upcall channel.
    CHECK(TheFakeModule().init_calls == 0);
    CHECK(ppapi_proxy::MainChannel() == nullptr);
    CHECK(channel.client == nullptr);
    CHECK(ppapi_proxy::UpcallChannel() == nullptr);
    if (c.closed_peer) {
      // The descriptor was closed, not leaked: closing it again fails.
      CHECK(close(upcall) == -1);
    }
  }
}

namespace {

// An upcall socket whose browser end answers discovery on a thread.
struct UpcallPeer {
  // The destructor does not close this end: PPP_InitializeModule takes ownership of it, and a
  // second close could hit an unrelated descriptor that got the same number.
  int module_end = -1;
  int browser_end = -1;
  // Used by the server thread through the captured this pointer, so the object must stay in place
  // until the destructor has joined the thread.
  proxy_testing::BrowserState state;
  std::thread server;
  UpcallPeer() {
    int fds[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
    module_end = fds[0];
    browser_end = fds[1];
    // Started only after both descriptors are stored, since the thread reads browser_end. A thread
    // is needed because initialisation waits for the discovery answer while the test itself is
    // inside the handler.
    server = std::thread([this] {
      // Built inside the thread so that it lives as long as the loop that uses its data.
      const std::vector<vesk::HandlerEntry> table =
          proxy_testing::BrowserHandlerTable();
      vesk::RunServerLoop(browser_end, table.data(), &state);
    });
  }
  ~UpcallPeer() {
    // Ends the server loop even when a failed check left the module end
    // open.
    shutdown(browser_end, SHUT_RDWR);
    // Joined before the close below, so the loop cannot read from a descriptor number that has
    // been freed and perhaps reused.
    server.join();
    close(browser_end);
  }
};

// The identity of the file behind |desc|: 0 when it is closed. A number
// closed here may be taken again at once by another thread of the test
// process, so a closed descriptor is told by its file, not by its number.
ino_t FileOf(int desc) {
  struct stat info;
  return fstat(desc, &info) == 0 ? info.st_ino : 0;
}

}  // namespace

TEST_CASE("the upcall descriptor is closed when replaced and at shutdown") {
  ResetFakeModule();
  proxy_testing::InitTestProcess();
  vesk::SrpcChannel channel;
  std::memset(&channel, 0, sizeof(channel));
  std::string text = proxy_testing::BrowserServiceText();
  int32_t module_pid = 0;
  int32_t init_result = 0;
  UpcallPeer first;
  UpcallPeer second;
  const ino_t first_file = FileOf(first.module_end);
  const ino_t second_file = FileOf(second.module_end);
  REQUIRE(first_file != 0);
  REQUIRE(second_file != 0);
  {
    proxy_testing::HandlerCall call(&channel);
    ppapi_proxy::PppRpcServer::PPP_InitializeModule(
        &call.rpc, call.done(), 0, 7, first.module_end, &text[0], &module_pid,
        &init_result);
    REQUIRE(call.rpc.result == vesk::SRPC_OK);
    CHECK(ppapi_proxy::UpcallChannelDescriptor() == first.module_end);
  }
  {
    // A repeated initialisation replaces the connection.
    proxy_testing::HandlerCall call(&channel);
    ppapi_proxy::PppRpcServer::PPP_InitializeModule(
        &call.rpc, call.done(), 0, 7, second.module_end, &text[0], &module_pid,
        &init_result);
    REQUIRE(call.rpc.result == vesk::SRPC_OK);
    CHECK(ppapi_proxy::UpcallChannelDescriptor() == second.module_end);
    CHECK(FileOf(first.module_end) != first_file);
    CHECK(FileOf(second.module_end) == second_file);
  }
  {
    proxy_testing::HandlerCall call(&channel);
    ppapi_proxy::PppRpcServer::PPP_ShutdownModule(&call.rpc, call.done());
    CHECK(call.rpc.result == vesk::SRPC_BREAK);
    CHECK(ppapi_proxy::UpcallChannel() == nullptr);
    CHECK(ppapi_proxy::UpcallChannelDescriptor() == -1);
    CHECK(FileOf(second.module_end) != second_file);
  }
  ppapi_proxy::SetMainChannel(nullptr);
  vesk::DeleteService(channel.client);
  channel.client = nullptr;
}

TEST_CASE("a module entry point reporting -2 still answers success") {
  ResetFakeModule();
  ModuleProcess module;
  REQUIRE(module.connected());
  // This set belongs to the browser side in the test process, so it can be changed after the fork.
  // The module then fails to find the core interface and its entry point returns -2.
  module.state().exported.erase("PPB_Core;0.3");
  int32_t module_pid = 0;
  int32_t init_result = 0;
  // The request worked; only init_result carries the module's complaint.
  CHECK(module.Initialize(true, 7, &module_pid, &init_result) == vesk::SRPC_OK);
  CHECK(init_result == -2);
  CHECK(Shutdown(&module) == vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("requests for unknown rpc numbers are dropped and serving goes on") {
  ResetFakeModule();
  ModuleProcess module;
  REQUIRE(module.connected());
  // The client service of this channel only knows the module's 22 methods,
  // so rpc 22 cannot be called through it; the module's own answer to a
  // bad number is tested in the transport. Here: malformed DidCreate.
  int32_t module_pid = 0;
  int32_t init_result = 0;
  REQUIRE(module.Initialize(true, 3, &module_pid, &init_result) ==
          vesk::SRPC_OK);
  int32_t success = 5;
  // argc asks for two strings but each array holds one, so the module is not called.
  CHECK(DidCreate(&module, 9, std::string("a\0", 2), std::string("b\0", 2), 2,
                  &success) == vesk::SRPC_APP_ERROR);
  // Out-parameters come back even with an error result: the 5 was overwritten.
  CHECK(success == 0);
  int32_t position[3] = {0, 0, 10};
  int32_t clip[4] = {0, 0, 10, 10};
  // The count must match the array, so a short rectangle is sent as 3 ints from a 3-element array.
  CHECK(vesk::CallBySignature(module.channel(),
                              "PPP_Instance_DidChangeView:iII:", 9, 3u,
                              position, 4u, clip) == vesk::SRPC_APP_ERROR);
  // No callback was ever registered under this id.
  CHECK(vesk::CallBySignature(module.channel(), "RunCompletionCallback:iiC:",
                              12345, 0, 0u, nullptr) == vesk::SRPC_APP_ERROR);
  // The same strings with a matching argc now succeed, which shows that the refusals left the
  // module serving.
  CHECK(DidCreate(&module, 9, std::string("a\0", 2), std::string("b\0", 2), 1,
                  &success) == vesk::SRPC_OK);
  CHECK(success == 1);
  CHECK(Shutdown(&module) == vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("a flush completes through the callback registry") {
  ResetFakeModule();
  // Static so that the captureless callback can reach it. It is incremented in the child's copy of
  // memory, so the test process cannot see it and counts GetTime calls instead.
  static int completions = 0;
  // Runs in the child during DidChangeView. It has to be set before the fork, and it looks the
  // interfaces up when it runs because the getter comes with initialisation.
  TheFakeModule().on_did_change_view = [](PP_Instance instance,
                                          const PP_Rect& position) {
    auto get = TheFakeModule().get_browser_interface;
    auto graphics =
        static_cast<const PPB_Graphics2D*>(get(PPB_GRAPHICS_2D_INTERFACE));
    auto images =
        static_cast<const PPB_ImageData*>(get(PPB_IMAGEDATA_INTERFACE));
    auto ppb_instance =
        static_cast<const PPB_Instance*>(get(PPB_INSTANCE_INTERFACE));
    // Context and image both take the size from the position rectangle, 16 by 8 in this test.
    PP_Resource context = graphics->Create(instance, &position.size, PP_TRUE);
    PP_Resource image = images->Create(instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                                       &position.size, PP_TRUE);
    ppb_instance->BindGraphics(instance, context);
    uint32_t* pixels = static_cast<uint32_t*>(images->Map(image));
    // Goes into the mapped image memory, which the test process later reads through the image's
    // descriptor.
    if (pixels != nullptr) pixels[0] = 0xfeedbeef;
    PP_Point origin = {0, 0};
    graphics->PaintImageData(context, image, &origin, nullptr);
    graphics->Flush(context, PP_MakeCompletionCallback(
                                 [](void*, int32_t result) {
                                   ++completions;
                                   // Visible to the browser: the callback ran.
                                   auto core = static_cast<const PPB_Core*>(
                                       TheFakeModule().get_browser_interface(
                                           PPB_CORE_INTERFACE));
                                   // Called only for result 0, so the recorded GetTime also proves
                                   // that the result reached the callback.
                                   if (result == 0) core->GetTime();
                                 },
                                 nullptr));
  };
  ModuleProcess module;
  REQUIRE(module.connected());
  int32_t module_pid = 0;
  int32_t init_result = 0;
  REQUIRE(module.Initialize(true, 3, &module_pid, &init_result) ==
          vesk::SRPC_OK);
  int32_t success = 0;
  REQUIRE(DidCreate(&module, 9, "", "", 0, &success) == vesk::SRPC_OK);
  int32_t rect[4] = {0, 0, 16, 8};
  REQUIRE(vesk::CallBySignature(module.channel(),
                                "PPP_Instance_DidChangeView:iII:", 9, 4u, rect,
                                4u, rect) == vesk::SRPC_OK);
  int32_t callback_id = 0;
  {
    // The state is filled while the child's calls are served, so the lists are read under its
    // mutex. The block releases it before the next request goes out.
    std::lock_guard<std::mutex> lock(module.state().mutex);
    REQUIRE(module.state().flush_callback_ids.size() == 1);
    callback_id = module.state().flush_callback_ids[0];
    REQUIRE(module.state().images.size() == 1);
    uint32_t first_pixel = 0;
    // Reads the first 4 bytes at offset 0, which is pixel 0, without mapping the image.
    CHECK(pread(module.state().images.begin()->second.fd, &first_pixel, 4, 0) ==
          4);
    CHECK(first_pixel == 0xfeedbeef);
  }
  CHECK(callback_id > 0);
  CHECK(module.state().CountCalls("PPB_Instance_BindGraphics 9") == 1);
  // Flush alone must not complete anything; the callback waits for the browser's request.
  CHECK(module.state().CountCalls("PPB_Core_GetTime") == 0);
  // Hands back the id that Flush sent, with result 0 and an empty byte array.
  CHECK(vesk::CallBySignature(module.channel(), "RunCompletionCallback:iiC:",
                              callback_id, 0, 0u, nullptr) == vesk::SRPC_OK);
  CHECK(module.state().CountCalls("PPB_Core_GetTime") == 1);
  // The id is used up.
  CHECK(vesk::CallBySignature(module.channel(),
                              "RunCompletionCallback:iiC:", callback_id, 0, 0u,
                              nullptr) == vesk::SRPC_APP_ERROR);
  CHECK(Shutdown(&module) == vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("unserved operations end the module with status 1 and one line") {
  struct Case {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to. It runs in the
    // child inside DidCreate, when the browser getter is available.
    void (*call)();
    // Only the text before and after the line number is given, so moving code within the source
    // files does not break the test.
    const char* file;
    const char* text;
  };
  const Case kCases[] = {
      {"CallOnMainThread",
       [] {
         auto core = static_cast<const PPB_Core*>(
             TheFakeModule().get_browser_interface(PPB_CORE_INTERFACE));
         // The null callback is never run, because the process ends inside this call.
         core->CallOnMainThread(0, PP_MakeCompletionCallback(nullptr, nullptr),
                                0);
       },
       "src/shared/ppapi_proxy/plugin_core.cc:", ": reached untested code\n"},
      {"IsFullFrame",
       [] {
         auto instance = static_cast<const PPB_Instance*>(
             TheFakeModule().get_browser_interface(PPB_INSTANCE_INTERFACE));
         instance->IsFullFrame(9);
       },
       "src/shared/ppapi_proxy/plugin_ppb_instance.cc:",
       ": reached untested code\n"},
      {"URLLoader Close",
       [] {
         auto loader = static_cast<const PPB_URLLoader*>(
             TheFakeModule().get_browser_interface(PPB_URLLOADER_INTERFACE));
         loader->Close(5);
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_loader.cc:",
       ": reached untested code\n"},
      {"AppendDataToBody",
       [] {
         auto request = static_cast<const PPB_URLRequestInfo*>(
             TheFakeModule().get_browser_interface(
                 PPB_URLREQUESTINFO_INTERFACE));
         request->AppendDataToBody(5, "x", 1);
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_request_info.cc:",
       ": reached untested code\n"},
      {"AppendFileToBody",
       [] {
         auto request = static_cast<const PPB_URLRequestInfo*>(
             TheFakeModule().get_browser_interface(
                 PPB_URLREQUESTINFO_INTERFACE));
         request->AppendFileToBody(5, 6, 0, 10, 0.0);
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_request_info.cc:",
       ": reached untested code\n"},
      {"URLLoader FollowRedirect",
       [] {
         auto loader = static_cast<const PPB_URLLoader*>(
             TheFakeModule().get_browser_interface(PPB_URLLOADER_INTERFACE));
         loader->FollowRedirect(5, PP_MakeCompletionCallback(nullptr, nullptr));
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_loader.cc:",
       ": reached untested code\n"},
      {"URLLoader GetUploadProgress",
       [] {
         auto loader = static_cast<const PPB_URLLoader*>(
             TheFakeModule().get_browser_interface(PPB_URLLOADER_INTERFACE));
         int64_t sent = 0, total = 0;
         // The two totals are never read back: the call does not return.
         loader->GetUploadProgress(5, &sent, &total);
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_loader.cc:",
       ": reached untested code\n"},
      {"URLLoader GetDownloadProgress",
       [] {
         auto loader = static_cast<const PPB_URLLoader*>(
             TheFakeModule().get_browser_interface(PPB_URLLOADER_INTERFACE));
         int64_t received = 0, total = 0;
         loader->GetDownloadProgress(5, &received, &total);
       },
       "src/shared/ppapi_proxy/plugin_ppb_url_loader.cc:",
       ": reached untested code\n"},
      {"second RecordMainThread", [] { ppapi_proxy::RecordMainThread(); },
       "src/shared/ppapi_proxy/plugin_core.cc:", ": should not reach here\n"},
      {"missing required interface",
       [] { ppapi_proxy::RequireBrowserInterface("PPB_Missing;1.0"); },
       "Fatal error in file src/shared/ppapi_proxy/plugin_globals.cc, line ",
       ": !(ppb_interface)\n"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    ResetFakeModule();
    // Static because the lambda in on_did_create captures nothing. It is assigned on every pass
    // before the ModuleProcess is built, so each child inherits its own case.
    static void (*call)();
    call = c.call;
    TheFakeModule().on_did_create = [](PP_Instance) { call(); };
    ModuleProcess module;
    REQUIRE(module.connected());
    int32_t module_pid = 0;
    int32_t init_result = 0;
    REQUIRE(module.Initialize(true, 3, &module_pid, &init_result) ==
            vesk::SRPC_OK);
    int32_t success = 0;
    // The child exits in the middle of the request, so no answer arrives and the transport reports
    // an internal error.
    CHECK(DidCreate(&module, 9, "", "", 0, &success) ==
          vesk::SRPC_INTERNAL_ERROR);
    // There is no Shutdown here: the process has already ended itself with status 1.
    CHECK(module.Wait() == 1);
    const std::string& err = module.stderr_text();
    CAPTURE(err);
    const size_t at = err.find(c.file);
    REQUIRE(at != std::string::npos);
    // Searching from the file name onward makes sure the message follows it. For plugin_core.cc
    // the output has the form "plugin_core.cc:<line>: reached untested code".
    CHECK(err.find(c.text, at) != std::string::npos);
  }
}

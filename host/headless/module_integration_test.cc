// End-to-end tests: real module processes (the proxy's test module, both
// flavours; the 32-bit one under qemu-i386 where the kernel cannot run it)
// started by the launcher and driven through the browser channel.
#include <doctest/doctest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/graphics/frame_sink.h"
#include "host/testing/headless_host_test_support.h"
#include "host/browser/browser_input_target.h"
#include "host/browser/module_session.h"
#include "host/headless/png_writer.h"
#include "host/testing/module_session_test_support.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/module_signatures.h"

namespace vesk_host {
namespace {

using vesk::SRPC_APP_ERROR;
using vesk::SRPC_OK;

// The 32-bit flavour is missing from builds without it (the sanitizer one).
const char* const kFlavours[] = {
    "proxy_test_module",
#if defined(VESK_HOST_TEST_I386)
    "proxy_test_module_i386",
#endif
};

using module_session_test::BinPath;

// A started, discovered module with a frame sink.
struct Module : module_session_test::StartedModule {
  // The withheld names must reach the host's options before the process starts, so they go through
  // Withholding into the base constructor. The default empty set withholds nothing.
  explicit Module(const char* flavour, std::set<std::string> withheld = {})
      : StartedModule(BinPath(flavour), Withholding(std::move(withheld))) {}

  // Static because it runs while the base class is still being built, when no Module member may be
  // used yet.
  static SessionOptions Withholding(std::set<std::string> withheld) {
    SessionOptions options;
    options.browser.withheld_interfaces = std::move(withheld);
    return options;
  }
  // Checks two separate answers: the status says the call itself worked, and created says the
  // module accepted the instance. A test that expects a refusal has to call DidCreate directly,
  // since this helper stops the test on one.
  int32_t CreateInstance(
      const std::vector<std::pair<std::string, std::string>>& attributes) {
    int32_t instance = browser().state().CreateInstanceId();
    bool created = false;
    REQUIRE(browser().DidCreate(instance, attributes, &created) == SRPC_OK);
    REQUIRE(created);
    return instance;
  }
  // Passes the same rectangle as position and clip, so the whole view counts as visible.
  void ShowView(int32_t instance, int32_t width, int32_t height) {
    Rect view{0, 0, width, height};
    REQUIRE(browser().DidChangeView(instance, view, view) == SRPC_OK);
  }
  void PumpCompletions() {
    // A delivered callback may start another flush and so queue a new completion, which is why
    // this loops until none is pending instead of delivering once. The broken() test ends the loop
    // when the connection is lost, since completions could then stay pending for good.
    while (!browser().broken() && browser().state().pending_completions() > 0) {
      browser().DeliverCompletions();
    }
  }
  // Ends a test whose module is expected to survive: the shutdown must succeed within 20 seconds
  // and the process must exit with status 0. The module's standard error is read after the
  // shutdown, so a failed check also shows what it wrote while ending.
  void ShutdownCleanly() {
    bool clean = session->Shutdown(20000);
    std::string module_stderr = process().stderr_text();
    CAPTURE(module_stderr);
    CHECK(clean);
    CHECK(process().DescribeExit() == "exited with status 0");
  }
};

TEST_CASE("input events and focus reach the module through the queue") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    // The two instances differ only in the input attribute, so a different answer to the same
    // event must come from the instance it was sent to.
    const int32_t handling = module.CreateInstance({{"input", "handle"}});
    const int32_t ignoring = module.CreateInstance({});
    // Both queues share one target; the instance given to each queue decides where its events go.
    BrowserInputTarget target(&module.browser());
    InputQueue handled_queue(&target, handling);
    InputQueue ignored_queue(&target, ignoring);
    PageInputEvent down;
    down.type = "mousedown";
    down.button = 0;
    down.x = 5;
    down.y = 6;
    PageInputEvent key;
    key.type = "keydown";
    key.key_code = 65;
    std::string error;
    for (InputQueue* queue : {&handled_queue, &ignored_queue}) {
      // Posting only queues an event, and a result of 0 would mean it was refused. The outcomes
      // come later, from Deliver.
      REQUIRE(queue->PostFocus(true, &error) != 0);
      REQUIRE(queue->Post(down, &error) != 0);
      REQUIRE(queue->Post(key, &error) != 0);
    }
    for (InputQueue* queue : {&handled_queue, &ignored_queue}) {
      // The range holds pointers to the two queues, so comparing addresses tells which instance is
      // being checked.
      const bool handles = queue == &handled_queue;
      std::vector<InputOutcome> outcomes = queue->Deliver();
      REQUIRE(outcomes.size() == 3);
      for (const InputOutcome& outcome : outcomes) {
        CHECK(outcome.status == InputOutcome::Status::kDelivered);
      }
      // Outcomes come in posting order: 0 is the focus change, 1 the mouse press and 2 the key.
      // Whether the module handled it is checked only for the two real events.
      CHECK(outcomes[1].handled == handles);
      CHECK(outcomes[2].handled == handles);
    }
    // A record one byte short is refused by the module without reading
    // past it, and the module carries on.
    bool handled = true;
    // A whole record is 80 bytes, so 79 is the closest short length. The flag starts as true, so
    // the false expected below must have been set by the failed call.
    CHECK(module.browser().HandleInputEvent(
              handling, std::string(79, '\0'), &handled) == SRPC_APP_ERROR);
    CHECK_FALSE(handled);
    CHECK_FALSE(module.browser().broken());
    module.ShutdownCleanly();
  }
}

TEST_CASE("discovery answers the module's 22 methods") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    const std::string& text = module.browser().module_service_text();
    CHECK(text.size() == 546);
    std::vector<std::string> lines;
    size_t start = 0;
    // Collects only lines ended by a newline. Text after the last newline would not become a line,
    // but it would still count in the size checked above.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    REQUIRE(lines.size() == 22);
    CHECK(lines[0] == "service_discovery::C");
    for (uint32_t k = 1; k < 22; ++k) {
      CAPTURE(k);
      CHECK(lines[k] == vesk::kModuleMethodSignatures[k - 1]);
    }
    module.Initialize();
    module.ShutdownCleanly();
  }
}

TEST_CASE("initialisation with and without a usable upcall channel") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    {
      Module module(flavour);
      module.Initialize();
      module.ShutdownCleanly();
    }
    {
      // The module cannot build its upcall channel, undoes its set-up and
      // answers failure; it still shuts down in order.
      Module module(flavour);
      // Both start at -1, so the 0 expected in init_result shows that the call wrote it even
      // though it failed.
      int32_t pid = -1, init_result = -1;
      CHECK(module.browser().InitializeModule(UpcallMode::kClosedPeer, &pid,
                                              &init_result) == SRPC_APP_ERROR);
      CHECK(init_result == 0);
      CHECK_FALSE(module.browser().broken());
      module.ShutdownCleanly();
    }
  }
}

TEST_CASE("a module entry that cannot find PPB_Core answers -2") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    // The interface is withheld by its full name with version, the form in which the module asks
    // for it.
    Module module(flavour, {"PPB_Core;0.3"});
    int32_t pid = 0, init_result = 0;
    CHECK(module.browser().InitializeModule(UpcallMode::kServed, &pid,
                                            &init_result) == SRPC_OK);
    // The call succeeds while the initialisation it carried fails. A caller that looked only at
    // the status would take this module for a working one.
    CHECK(init_result == -2);
    CHECK(pid == module.process().self_pid());
    module.ShutdownCleanly();
  }
}

TEST_CASE("interface lookups match exact names only") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    struct Case {
      const char* name;
      bool exported;
    };
    // The version is part of the name and case matters, so 0.5, a missing version and lower case
    // each miss. PPB_Core is an interface of the browser's side, which the module uses but does
    // not export.
    const Case kCases[] = {
        {"PPP_Instance;0.4", true}, {"PPP_Instance;0.5", false},
        {"PPP_Instance", false},    {"ppp_instance;0.4", false},
        {"PPB_Core;0.3", false},
    };
    for (const Case& c : kCases) {
      CAPTURE(c.name);
      // Starts as the opposite of the expected answer, so a call that left the flag alone would
      // fail the check.
      bool exported = !c.exported;
      CHECK(module.browser().GetInterface(c.name, &exported) == SRPC_OK);
      CHECK(exported == c.exported);
    }
    module.ShutdownCleanly();
  }
}

TEST_CASE("graphics and images are created, mapped, painted and flushed") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    int32_t instance =
        module.CreateInstance({{"color", "ff102030"}, {"frames", "3"}});
    module.ShowView(instance, 64, 32);
    // The first flush was completed right after DidChangeView returned; its
    // callback started the second, and so on.
    module.PumpCompletions();
    // The frames attribute asks for three frames, numbered from 0, so the latest is frame 2 and
    // its colour is ff102030 + 2 = ff102032.
    CHECK(module.sink.frame_count() == 3);
    CHECK(module.sink.latest_instance() == instance);
    const Frame& frame = module.sink.latest();
    REQUIRE(frame.size.width == 64);
    REQUIRE(frame.size.height == 32);
    // Frame k is painted with color + k.
    CHECK(frame.row(0)[0] == 0xff102032u);
    // Row 31, column 63 is the last pixel of a 64 by 32 frame. Together with the first pixel it
    // shows that the paint reached both ends of the image.
    CHECK(frame.row(31)[63] == 0xff102032u);
    CHECK(module.browser().state().faults().empty());

    // The instance's script object is one of the module's objects.
    ObjectRef object{};
    CHECK(module.browser().GetInstanceObject(instance, &object) == SRPC_OK);
    CHECK(object.pid == module.process().self_pid());
    CHECK(object.object_id != 0);
    module.ShutdownCleanly();
  }
}

TEST_CASE("focus, input events and document loads reach the instance") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    BrowserHost& browser = module.browser();
    int32_t eager = module.CreateInstance({{"input", "handle"}});
    int32_t idle = module.CreateInstance({});
    CHECK(browser.DidChangeFocus(eager, true) == SRPC_OK);
    // A whole 80-byte input event record.
    const std::string event(80, '\0');
    bool handled = false;
    // Both instances get the same all-zero record, so the differing answers come from their
    // attributes and not from the event's content.
    CHECK(browser.HandleInputEvent(eager, event, &handled) == SRPC_OK);
    CHECK(handled);
    CHECK(browser.HandleInputEvent(idle, event, &handled) == SRPC_OK);
    CHECK_FALSE(handled);
    // A short record is never read past its end.
    handled = true;
    // Only the flag is checked here: it was set to true just before, so false shows that a refused
    // record does not leave an old answer behind.
    browser.HandleInputEvent(eager, std::string(10, '\0'), &handled);
    CHECK_FALSE(handled);
    bool loaded = true;
    CHECK(browser.HandleDocumentLoad(eager, 0, &loaded) == SRPC_OK);
    CHECK_FALSE(loaded);
    CHECK_FALSE(browser.broken());
    module.ShutdownCleanly();
  }
}

TEST_CASE("resources are released with ReleaseResourceMultipleTimes") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    int32_t instance = module.CreateInstance({});
    module.ShowView(instance, 20, 10);
    module.PumpCompletions();
    ResourceTable& table = module.browser().state().resources();
    // A context and an image.
    CHECK(table.size() == 2);
    // Taken before the resize, to be compared with the use once the larger image exists.
    uint64_t memory = module.browser().state().memory().used_bytes();
    // A new size: the module releases the old image (its only reference,
    // returned in one call) and makes new ones. It keeps no count of its
    // contexts, so the old context is never returned.
    module.ShowView(instance, 30, 10);
    module.PumpCompletions();
    // The three entries are the old context, the new context and the new image; the old image has
    // gone.
    CHECK(table.size() == 3);
    // The new image has 30 x 10 = 300 pixels where the released one had 20 x 10 = 200.
    CHECK(module.browser().state().memory().used_bytes() > memory);
    // Without a frames attribute each ShowView leads to one frame, so two views give two.
    CHECK(module.sink.frame_count() == 2);
    CHECK(module.sink.latest().size.width == 30);
    CHECK(module.browser().DidDestroy(instance) == SRPC_OK);
    // Destroying the instance takes the count from 3 to 2. The module never returns its contexts,
    // so the two left are the contexts, and the next check shows that leaving them behind is not
    // recorded as a fault.
    CHECK(table.size() == 2);
    CHECK(module.browser().state().faults().empty());
    module.ShutdownCleanly();
  }
}

TEST_CASE("operations the module does not serve end it with status 1") {
  struct Case {
    const char* mode;
    const char* file;
  };
  // Each mode makes the module use one unserved operation while its instance is being created. The
  // file is the part of the source path expected in the module's message, without its extension.
  const Case kCases[] = {
      {"call_on_main_thread", "src/shared/ppapi_proxy/plugin_core"},
      {"is_full_frame", "src/shared/ppapi_proxy/plugin_ppb_instance"},
      {"get_owner_element", "src/shared/ppapi_proxy/plugin_ppb_instance"},
      {"execute_script", "src/shared/ppapi_proxy/plugin_ppb_instance"},
  };
  for (const char* flavour : kFlavours) {
    for (const Case& c : kCases) {
      CAPTURE(flavour);
      CAPTURE(c.mode);
      Module module(flavour);
      module.Initialize();
      // Takes the id directly because CreateInstance would stop the test on the failure expected
      // here.
      int32_t instance = module.browser().state().CreateInstanceId();
      bool created = true;
      // The module dies inside the call: the call fails instead of hanging.
      CHECK(module.browser().DidCreate(instance, {{"mode", c.mode}},
                                       &created) == vesk::SRPC_INTERNAL_ERROR);
      CHECK_FALSE(created);
      CHECK(module.browser().broken());
      // The broken connection can be noticed before the process has ended, so the exit status and
      // the error text are read only after waiting for the exit.
      REQUIRE(module.process().WaitForExit(20000));
      CHECK(module.process().DescribeExit() == "exited with status 1");
      std::string err = module.process().stderr_text();
      CAPTURE(err);
      CHECK(err.find(c.file) != std::string::npos);
      CHECK(err.find(": reached untested code\n") != std::string::npos);
      // With the module already gone, an orderly shutdown is no longer possible and must be
      // reported as false.
      CHECK_FALSE(module.session->Shutdown(1000));
    }
  }
}

TEST_CASE("malformed browser requests fail in the module, which goes on") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    int32_t instance = module.CreateInstance({});
    BrowserHost& browser = module.browser();
    // Each rectangle needs four numbers. The call below announces three for the first and four for
    // the second, so the module has to refuse it by the count.
    const int32_t kInts[4] = {0, 0, 16, 16};
    CHECK(browser.CallModule("PPP_Instance_DidChangeView:iII:", instance, 3u,
                             kInts, 4u, kInts) == SRPC_APP_ERROR);
    int32_t success = -1;
    // The request below claims two attributes, but each character array holds just one terminated
    // string of 7 bytes, so the second name and value are not there to be found.
    const char kOneName[] = "frames";
    CHECK(browser.CallModule("PPP_Instance_DidCreate:iiCC:i",
                             browser.state().CreateInstanceId(), 2,
                             static_cast<uint32_t>(sizeof(kOneName)), kOneName,
                             static_cast<uint32_t>(sizeof(kOneName)), kOneName,
                             &success) == SRPC_APP_ERROR);
    CHECK(success == 0);
    // The module has no callback numbered 4242, so it must answer with an error instead of calling
    // something.
    CHECK(browser.RunCompletionCallback(4242, 0, std::string()) ==
          SRPC_APP_ERROR);
    // Nothing was shown and nothing broke.
    CHECK(module.sink.frame_count() == 0);
    CHECK_FALSE(browser.broken());
    // A valid view now gives exactly one frame, which shows that the refused requests left the
    // instance usable.
    module.ShowView(instance, 8, 8);
    module.PumpCompletions();
    CHECK(module.sink.frame_count() == 1);
    module.ShutdownCleanly();
  }
}

TEST_CASE("a module that dies is reported and never waited on") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Module module(flavour);
    module.Initialize();
    // The host is not told of the kill. It learns of it from the next call, which must fail and
    // mark the connection as broken.
    module.process().Kill();
    bool exported = true;
    CHECK(module.browser().GetInterface("PPP_Instance;0.4", &exported) ==
          vesk::SRPC_INTERNAL_ERROR);
    CHECK_FALSE(exported);
    CHECK(module.browser().broken());
    REQUIRE(module.process().WaitForExit(20000));
    CHECK(module.process().DescribeExit() == "killed by signal 9 (Killed)");
    // Nothing more is sent on a broken connection.
    CHECK(module.browser().ShutdownModule() == vesk::SRPC_INTERNAL_ERROR);
  }
}

TEST_CASE("vesk-host runs a module, writes its last frame and reports") {
  struct Case {
    std::vector<std::string> args;
    const char* exit;
    const char* stderr_part;
  };
  const std::string png = "/tmp/vesk-host-integration-test.png";
  const Case kCases[] = {
      {{BinPath("proxy_test_module"), "--width", "40", "--height", "30",
        "--frames", "2", "--attr", "frames=4", "--attr", "color=ff204060",
        "--png", png, "--quiet"},
       "exited with status 0",
       ""},
      {{BinPath("proxy_test_module"), "--attr", "mode=call_on_main_thread"},
       "exited with status 1",
       "the module failed while creating the instance: the module exited "
       "with status 1"},
      {{"/nonexistent/module"},
       "exited with status 1",
       "vesk-host: cannot start module '/nonexistent/module'"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.args[0]);
    // Removes the picture of an earlier run, so that ReadPng cannot succeed on a stale file.
    remove(png.c_str());
    // vesk-host is no module: it runs as the user starts it, not through
    // the launcher (which would confine it like a module).
    std::string arguments;
    // The quotes keep each argument one word even if its path holds a blank.
    for (const std::string& argument : c.args) {
      arguments += " '" + argument + "'";
    }
    headless_test::Outcome outcome = headless_test::RunHost(arguments);
    std::string err = outcome.output;
    CAPTURE(err);
    // The numeric status is put into the wording of the table before the comparison.
    CHECK("exited with status " + std::to_string(outcome.status) == c.exit);
    CHECK(err.find(c.stderr_part) != std::string::npos);
    std::string error;
    // Only the first case asks for a picture. Comparing addresses works because c is a reference
    // into kCases; a copy would never match.
    if (&c != &kCases[0]) continue;
    Frame frame;
    REQUIRE(ReadPng(png, &frame, &error));
    // The module would paint four frames, but the run ends after the two given by --frames, so the
    // picture holds frame 1: ff204060 + 1 = ff204061.
    CHECK(frame.size.width == 40);
    CHECK(frame.size.height == 30);
    // The second frame, painted with color + 1.
    CHECK(frame.row(29)[39] == 0xff204061u);
  }
  remove(png.c_str());
}

}  // namespace
}  // namespace vesk_host

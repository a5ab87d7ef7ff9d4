// Checks the hello example module as built out of tree against an installed
// module kit, in both flavours: its script object (greet, count, setColor and
// their mistakes), the frames it shows, its input (a click inverts the
// colour, keys are counted, focus kept), its crash (the exit names the
// function that faulted), the frames the installed vesk-host
// wrote in headless runs of the example's hello.page, and, through the
// installed vesk-host, its page and an embed of it registered with --module.
//
// Run by the kit test (cmake/kit_test.cmake), which sets VESK_HELLO_DIR to
// the example's folder (with the modules in build/hello and
// build/hello_i386) and VESK_PREFIX to the installation, after running
// hello.page on each flavour with --out-dir out-FLAVOUR in that folder.
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/browser/browser_input_target.h"
#include "host/graphics/frame_sink.h"
#include "host/browser/module_session.h"
#include "host/headless/png_writer.h"
#include "host/module/launcher.h"
#include "host/browser/script_object_client.h"
#include "host/testing/module_session_test_support.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

std::string Setting(const char* name) {
  const char* value = getenv(name);
  REQUIRE_MESSAGE(value != nullptr, (std::string(name) + " is not set"));
  return value;
}

const char* const kFlavours[] = {"hello", "hello_i386"};

ScriptValue S(const char* text) { return ScriptValue::String(text); }
ScriptValue I(int32_t value) { return ScriptValue::Int32(value); }
ScriptValue D(double value) { return ScriptValue::Double(value); }

// One hello module with one instance and its script object.
struct Hello : module_session_test::ScriptedModule {
  Hello(const char* flavour, bool deliver_completions)
      : ScriptedModule(Setting("VESK_HELLO_DIR") + "/build/" + flavour,
                       deliver_completions) {}

  // The shown frame's size and whether every pixel is |argb|.
  bool ShowsOnly(uint32_t argb, int32_t width, int32_t height) {
    std::shared_ptr<Graphics2D> context =
        browser().state().compositor().bound(instance);
    REQUIRE(context.get() != nullptr);
    const Frame& frame = context->frame();
    if (frame.size.width != width || frame.size.height != height) return false;
    for (uint32_t pixel : frame.pixels) {
      if (pixel != argb) return false;
    }
    return !frame.pixels.empty();
  }
};

using module_session_test::CheckAnswer;

void CheckThrows(const ScriptResult& result, const char* message) {
  CAPTURE(result.Describe());
  CHECK(result.ok());
  CHECK(result.value.is_undefined());
  CHECK(result.exception == S(message));
}

TEST_CASE("greet answers and counts; count reads and writes") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Hello hello(flavour, true);
    CheckAnswer(hello.object->GetProperty(S("count")), I(0));
    CheckAnswer(hello.Call("greet", {S("x")}), S("Hello, x!"));
    CheckAnswer(hello.Call("greet", {S("")}), S("Hello, !"));
    CheckAnswer(hello.object->GetProperty(S("count")), I(2));
    CheckAnswer(hello.object->SetProperty(S("count"), I(40)),
                ScriptValue::Undefined());
    CheckAnswer(hello.Call("greet", {S("Vesk")}), S("Hello, Vesk!"));
    CheckAnswer(hello.object->GetProperty(S("count")), I(41));
    // A double is truncated toward zero.
    CheckAnswer(hello.object->SetProperty(S("count"), D(7.9)),
                ScriptValue::Undefined());
    CheckAnswer(hello.object->GetProperty(S("count")), I(7));

    CheckAnswer(hello.object->HasProperty(S("count")), ScriptValue::Bool(true));
    CheckAnswer(hello.object->HasMethod(S("greet")), ScriptValue::Bool(true));
    CheckAnswer(hello.object->HasMethod(S("setColor")),
                ScriptValue::Bool(true));
    CheckAnswer(hello.object->HasMethod(S("count")), ScriptValue::Bool(false));

    struct Mistake {
      const char* what;
      const char* method;
      std::vector<ScriptValue> arguments;
      const char* message;
    };
    const Mistake kMistakes[] = {
        {"greet without a name", "greet", {}, "greet wants one string"},
        {"greet with a number", "greet", {I(1)}, "greet wants one string"},
        {"greet with two names",
         "greet",
         {S("a"), S("b")},
         "greet wants one string"},
        {"a channel above 255",
         "setColor",
         {I(0), I(256), I(0)},
         "setColor wants three numbers from 0 to 255"},
        {"a negative channel",
         "setColor",
         {I(0), I(0), D(-0.5)},
         "setColor wants three numbers from 0 to 255"},
        {"a channel that is not a number",
         "setColor",
         {S("1"), I(0), I(0)},
         "setColor wants three numbers from 0 to 255"},
        {"two channels",
         "setColor",
         {I(1), I(2)},
         "setColor wants three numbers from 0 to 255"},
    };
    for (const Mistake& mistake : kMistakes) {
      CAPTURE(mistake.what);
      CheckThrows(hello.Call(mistake.method, mistake.arguments),
                  mistake.message);
    }
    // Mistakes count nothing; a count that is not a number is refused.
    ScriptResult refused = hello.object->SetProperty(S("count"), S("many"));
    CHECK(refused.exception == S("count must be a number"));
    CheckAnswer(hello.object->GetProperty(S("count")), I(7));
    // Unknown names raise the object layer's own exceptions.
    CHECK(hello.Call("fly", {}).threw());
    CHECK(hello.object->GetProperty(S("speed")).threw());
  }
}

TEST_CASE("setColor fills the view with the colour, one flush at a time") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Hello hello(flavour, /*deliver_completions=*/false);
    // Before any view there is nothing to draw into; the colour is kept.
    CheckAnswer(hello.Call("setColor", {I(10), I(20), I(30)}),
                ScriptValue::Bool(true));
    hello.View(40, 30);
    CHECK(hello.ShowsOnly(0xff0a141e, 40, 30));
    CHECK(hello.browser().state().pending_completions() == 1);
    // While that flush is on its way, colours wait for its completion; the
    // last one set is drawn then.
    CheckAnswer(hello.Call("setColor", {I(255), I(0), I(0)}),
                ScriptValue::Bool(true));
    CheckAnswer(hello.Call("setColor", {I(1), D(128.7), I(255)}),
                ScriptValue::Bool(true));
    CHECK(hello.ShowsOnly(0xff0a141e, 40, 30));
    CHECK(hello.browser().DeliverCompletions() == 1);
    CHECK(hello.ShowsOnly(0xff0180ff, 40, 30));
    CHECK(hello.browser().DeliverCompletions() == 1);
    CHECK(hello.browser().state().pending_completions() == 0);
    // A new view size gets a new frame of that size in the same colour: at
    // once, or when the flush on its way completes.
    hello.View(7, 5);
    CHECK(hello.ShowsOnly(0xff0180ff, 7, 5));
    hello.View(9, 6);
    CHECK_FALSE(hello.ShowsOnly(0xff0180ff, 9, 6));
    CHECK(hello.browser().DeliverCompletions() == 1);
    CHECK(hello.ShowsOnly(0xff0180ff, 9, 6));
    CHECK(hello.browser().DeliverCompletions() == 1);
    CheckAnswer(hello.Call("setColor", {I(0), I(255), I(0)}),
                ScriptValue::Bool(true));
    CHECK(hello.ShowsOnly(0xff00ff00, 9, 6));
  }
}

TEST_CASE("a click inverts the colour; keys and focus are kept") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Hello hello(flavour, true);
    hello.View(20, 10);
    CheckAnswer(hello.Call("setColor", {I(51), I(102), I(204)}),
                ScriptValue::Bool(true));
    BrowserInputTarget target(&hello.browser());
    InputQueue input(&target, hello.instance);
    std::string error;
    auto event = [](const char* type, double button, double key_code) {
      PageInputEvent e;
      e.type = type;
      e.button = button;
      e.key_code = key_code;
      e.x = 3;
      e.y = 4;
      return e;
    };
    // Posted in one go and delivered in order: the module answers which
    // events it used (the page prevents their default action).
    REQUIRE(input.PostFocus(true, &error) != 0);
    REQUIRE(input.Post(event("keydown", -1, 65), &error) != 0);
    REQUIRE(input.Post(event("keyup", -1, 65), &error) != 0);
    REQUIRE(input.Post(event("keydown", -1, 32), &error) != 0);
    REQUIRE(input.Post(event("mousedown", 2, 0), &error) != 0);
    REQUIRE(input.Post(event("mousemove", -1, 0), &error) != 0);
    REQUIRE(input.Post(event("mousedown", 0, 0), &error) != 0);
    std::vector<InputOutcome> outcomes = input.Deliver();
    REQUIRE(outcomes.size() == 7);
    const bool kHandled[] = {false, true, false, true, false, false, true};
    for (size_t i = 0; i < outcomes.size(); ++i) {
      CAPTURE(i);
      CHECK(outcomes[i].status == InputOutcome::Status::kDelivered);
      if (i > 0) CHECK(outcomes[i].handled == kHandled[i]);
    }
    CheckAnswer(hello.object->GetProperty(S("keys")), I(2));
    CheckAnswer(hello.object->GetProperty(S("focused")),
                ScriptValue::Bool(true));
    // The left click inverted #3366cc (the right one did nothing).
    for (int i = 0; i < 4 && !hello.ShowsOnly(0xffcc9933, 20, 10); ++i) {
      hello.browser().DeliverCompletions();
    }
    CHECK(hello.ShowsOnly(0xffcc9933, 20, 10));
    REQUIRE(input.PostFocus(false, &error) != 0);
    input.Deliver();
    CheckAnswer(hello.object->GetProperty(S("focused")),
                ScriptValue::Bool(false));
    // keys is read only.
    CHECK(hello.object->SetProperty(S("keys"), I(9)).threw());
    CheckAnswer(hello.object->GetProperty(S("keys")), I(2));
  }
}

TEST_CASE("crash ends the module, and its exit names the function") {
  if (FindOnPath("addr2line").empty()) {
    MESSAGE("not checked: addr2line (binutils) is not on PATH");
    return;
  }
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Hello hello(flavour, true);
    CheckAnswer(hello.Call("greet", {S("x")}), S("Hello, x!"));
    CHECK_FALSE(hello.Call("crash", {}).ok());
    REQUIRE(hello.process().WaitForExit(20000));
    const std::string description = hello.process().DescribeExit();
    CAPTURE(description);
    CAPTURE(hello.process().stderr_text());
    // The example is built without debug information: names, no lines.
    const std::string killed =
        "killed by signal 11 (Segmentation fault) at hello::Crash";
    CHECK(description.compare(0, killed.size(), killed) == 0);
    CHECK(description.find(" <- hello::HelloObject::Call") !=
          std::string::npos);
    // A crashed module cannot shut down cleanly, as the fixture expects.
    hello.object.reset();
    hello.session.reset();
  }
}

TEST_CASE("the headless runs of hello.page show the colours it set") {
  struct Shot {
    const char* file;
    uint32_t argb;
  };
  // The colour set by script, then inverted by the script's click.
  const Shot kShots[] = {{"hello.png", 0xff3366cc}, {"clicked.png", 0xffcc9933}};
  for (const char* flavour : kFlavours) {
    for (const Shot& shot : kShots) {
      CAPTURE(flavour);
      CAPTURE(shot.file);
      std::string path =
          Setting("VESK_HELLO_DIR") + "/out-" + flavour + "/" + shot.file;
      Frame frame;
      std::string error;
      CAPTURE(error);
      REQUIRE(ReadPng(path, &frame, &error));
      CHECK(frame.size.width == 320);
      CHECK(frame.size.height == 200);
      REQUIRE(frame.pixels.size() == 320u * 200u);
      size_t other = 0;
      for (uint32_t pixel : frame.pixels) other += pixel != shot.argb;
      CHECK(other == 0);
    }
  }
}

// The installed vesk-host serving its own web folder on a free port, started
// by the example's serve.sh (which registers the hello module).
class InstalledHost {
 public:
  InstalledHost() {
    std::string example = Setting("VESK_HELLO_DIR");
    Setting("VESK_PREFIX");
    int pipe_descs[2];
    REQUIRE(pipe(pipe_descs) == 0);
    pid_ = fork();
    REQUIRE(pid_ >= 0);
    if (pid_ == 0) {
      dup2(pipe_descs[1], STDOUT_FILENO);
      close(pipe_descs[0]);
      close(pipe_descs[1]);
      if (chdir(example.c_str()) == 0) {
        execl("/bin/sh", "sh", "serve.sh", "--port", "0",
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(pipe_descs[1]);
    output_ = fdopen(pipe_descs[0], "r");
    // A failed start ends the child here: the destructor of an object whose
    // constructor failed does not run.
    char line[256] = {};
    const std::string prefix = "vesk-host: serving http://127.0.0.1:";
    bool listening = output_ != nullptr &&
                     fgets(line, sizeof(line), output_) != nullptr &&
                     std::string(line).compare(0, prefix.size(), prefix) == 0;
    if (listening) port_ = std::atoi(line + prefix.size());
    if (!listening || port_ <= 0 || port_ > 65535) {
      Stop();
      FAIL((std::string("vesk-host did not start serving: ") + line));
    }
  }
  ~InstalledHost() { CHECK(Stop()); }
  uint16_t port() const { return static_cast<uint16_t>(port_); }

 private:
  // Ends the host with SIGTERM; true when it exits (it exits 0 on SIGTERM).
  bool Stop() {
    int status = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (output_ != nullptr) fclose(output_);
    output_ = nullptr;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
};

TEST_CASE("the installed host serves the hello page and embeds the module") {
  using namespace web_test;
  InstalledHost host;
  // The installed web folder, found beside the installed host.
  HttpResult page = Get(host.port(), "/hello.html");
  CHECK(page.status == 200);
  CHECK(page.body.find("/vesk.js") != std::string::npos);
  CHECK(Get(host.port(), "/vesk.js").status == 200);

  TestPage socket;
  REQUIRE(socket.Connect(host.port(),
                         "http://127.0.0.1:" + std::to_string(host.port())));
  Json hello = socket.Next();
  REQUIRE(hello["op"] == "hello");
  CHECK(hello["modules"].dump().find("\"hello\"") != std::string::npos);
  REQUIRE(socket.Send(Json{{"op", "embed"},
                           {"embed", 1},
                           {"module", "hello"},
                           {"width", 8},
                           {"height", 8}}));
  Json embedded = socket.NextOf("embedded");
  REQUIRE(embedded["embed"] == 1);
  Json object = embedded["object"]["object"];
  REQUIRE(socket.Send(Json{{"op", "object"},
                           {"embed", 1},
                           {"seq", 1},
                           {"object", object},
                           {"action", "call"},
                           {"name", "greet"},
                           {"args", Json::array({"page"})}}));
  Json reply = socket.NextOf("reply");
  CHECK(reply["seq"] == 1);
  CHECK(reply["value"] == "Hello, page!");
  REQUIRE(socket.Send(Json{{"op", "object"},
                           {"embed", 1},
                           {"seq", 2},
                           {"object", object},
                           {"action", "get"},
                           {"name", "count"}}));
  reply = socket.NextOf("reply");
  CHECK(reply["seq"] == 2);
  CHECK(reply["value"] == 1);
  socket.Close();
}

}  // namespace
}  // namespace vesk_host

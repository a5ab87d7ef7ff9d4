// Fixtures for tests that start a real module through a ModuleSession: the
// build's module binaries, a started session whose frames go to a headless
// sink, a module with one instance and its script object, and the check of
// that object's answers.
#ifndef HOST_TESTING_MODULE_SESSION_TEST_SUPPORT_H_
#define HOST_TESTING_MODULE_SESSION_TEST_SUPPORT_H_

#include <doctest/doctest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/base/geometry.h"
#include "host/browser/module_session.h"
#include "host/browser/script_object_client.h"
#include "host/graphics/frame_sink.h"

namespace vesk_host {
namespace module_session_test {

// The program |name| in the build's bin directory (VESK_BIN_DIR).
inline std::string BinPath(const std::string& name) {
  const char* dir = getenv("VESK_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// A started module session. The module's standard error and the fault
// report stay off the test's output; frames go to |sink|.
struct StartedModule {
  HeadlessFrameSink sink;
  std::unique_ptr<ModuleSession> session;

  // Starts the module at |path| with |options| (its path, output and sink
  // are set here); |sink| keeps the latest frame when |keep_latest|.
  explicit StartedModule(const std::string& path,
                         SessionOptions options = SessionOptions(),
                         bool keep_latest = true)
      : sink(keep_latest) {
    options.launch.module_path = path;
    options.launch.forward_stderr = false;
    options.browser.frame_sink = &sink;
    options.browser.report_faults_on_stderr = false;
    std::string error;
    session = ModuleSession::Start(options, &error);
    CAPTURE(error);
    REQUIRE(session.get() != nullptr);
  }

  BrowserHost& browser() { return session->browser(); }
  ModuleProcess& process() { return session->process(); }

  // Initialises the module with served upcalls: it must answer 0 and report
  // the pid it has for the host.
  void Initialize() {
    int32_t pid = 0, init_result = -1;
    REQUIRE(browser().InitializeModule(UpcallMode::kServed, &pid,
                                       &init_result) == vesk::SRPC_OK);
    REQUIRE(init_result == 0);
    CHECK(pid == process().self_pid());
  }
};

// An initialised module with one instance and the instance's script object.
// At the end the module must shut down cleanly with no fault reported.
struct ScriptedModule : StartedModule {
  std::unique_ptr<ScriptObjectClient> object;
  int32_t instance = 0;

  // |deliver_completions|: completions are delivered after every call (as
  // a headless run does) rather than only when the test asks.
  explicit ScriptedModule(const std::string& path,
                          bool deliver_completions = true)
      : StartedModule(path, Options(deliver_completions), false) {
    Initialize();
    instance = browser().state().CreateInstanceId();
    bool created = false;
    REQUIRE(browser().DidCreate(instance, {}, &created) == vesk::SRPC_OK);
    REQUIRE(created);
    ObjectRef ref{0, 0};
    REQUIRE(browser().GetInstanceObject(instance, &ref) == vesk::SRPC_OK);
    CHECK(ref.pid == process().self_pid());
    object.reset(new ScriptObjectClient(&browser(), ref));
  }
  ~ScriptedModule() {
    if (!session) return;
    object.reset();
    bool clean = session->Shutdown(20000);
    std::string module_stderr = process().stderr_text();
    CAPTURE(module_stderr);
    CHECK(clean);
    CHECK(browser().state().faults().empty());
  }

  // Gives the instance a view of |width| x |height| at the origin.
  void View(int32_t width, int32_t height) {
    Rect view{0, 0, width, height};
    REQUIRE(browser().DidChangeView(instance, view, view) == vesk::SRPC_OK);
  }
  ScriptResult Call(const char* method, std::vector<ScriptValue> arguments) {
    return object->Call(ScriptValue::String(method), arguments);
  }

 private:
  static SessionOptions Options(bool deliver_completions) {
    SessionOptions options;
    options.browser.deliver_completions_after_calls = deliver_completions;
    return options;
  }
};

// Checks that |result| is a plain answer (no exception) equal to |expected|.
inline void CheckAnswer(const ScriptResult& result,
                        const ScriptValue& expected) {
  CAPTURE(result.Describe());
  CHECK(result.ok());
  CHECK_FALSE(result.threw());
  CHECK(result.value == expected);
}

}  // namespace module_session_test
}  // namespace vesk_host

#endif  // HOST_TESTING_MODULE_SESSION_TEST_SUPPORT_H_

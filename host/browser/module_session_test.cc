// Tests of module sessions that need no real module: a module that never
// answers is stopped, whichever limit catches it.
#include "host/browser/module_session.h"

#include <doctest/doctest.h>
#include <stdlib.h>

namespace vesk_host {
namespace {

TEST_CASE("a module that never answers is stopped") {
  struct Case {
    const char* name;
    int io_timeout_ms;
    int call_timeout_ms;
    const char* cause;
  };
  // Each row sets one limit and turns the other off with 0, so the cause in the error shows which
  // of the two stopped the module.
  const Case kCases[] = {
      {"receive timeout", 100, 0,
       "did not answer or read its answers within 100 ms"},
      {"call watchdog", 0, 100, "did not finish a call within 100 ms"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    SessionOptions options;
    const char* dir = getenv("VESK_BIN_DIR");
    options.launch.module_path =
        std::string(dir ? dir : ".") + "/launcher_test_child";
    options.launch.arguments = {"hang"};
    options.launch.forward_stderr = false;
    options.browser.report_faults_on_stderr = false;
    options.io_timeout_ms = c.io_timeout_ms;
    options.call_timeout_ms = c.call_timeout_ms;
    std::string error;
    // Start fails in its discovery call and appends DescribeFailure's text, hence one check for
    // how the error begins and one for the cause in it. With a limit of 100 the watchdog looks
    // about every 26 ms, so it acts slightly after the limit.
    CHECK(ModuleSession::Start(options, &error).get() == nullptr);
    CHECK(error.rfind("the module did not answer service discovery", 0) == 0);
    CAPTURE(error);
    CHECK(error.find(c.cause) != std::string::npos);
  }
}

}  // namespace
}  // namespace vesk_host

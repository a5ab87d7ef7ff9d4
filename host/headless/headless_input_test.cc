// Input commands of headless runs reaching a real module (the proxy's test
// module, both flavours): consecutive moves coalesce into the last, every
// other event arrives, focus is kept, and the queue's bound fails the run
// at the line that overflowed it.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <string>

#include "host/headless/headless_run.h"
#include "host/headless/page_script.h"

namespace vesk_host {
namespace {

const char* const kFlavours[] = {
    "proxy_test_module",
#if defined(VESK_HOST_TEST_I386)
    "proxy_test_module_i386",
#endif
};

HeadlessResult Run(const char* flavour, const std::string& text) {
  PageScript script;
  std::string error;
  CAPTURE(error);
  REQUIRE(ParsePageScript(text, &script, &error));
  const char* dir = getenv("VESK_BIN_DIR");
  HeadlessOptions options;
  options.module_path = std::string(dir ? dir : ".") + "/" + flavour;
  options.report = nullptr;
  options.forward_module_stderr = false;
  options.report_faults_on_stderr = false;
  return RunHeadless(script, options);
}

}  // namespace

TEST_CASE("a page script's input reaches the module, moves coalesced") {
  const char* kScript =
      "view 8 8\n"
      "expect call inputs == 0\n"
      "expect call focused == 0\n"
      "focus on\n"
      "mouse move 1 1\n"
      "mouse move 2 2\n"
      "mouse move 3 3\n"
      "expect call inputs == 1\n"
      "expect call lastX == 3\n"
      "expect call focused == 1\n"
      "mouse down 4 4\n"
      "mouse up 5 5 right\n"
      "key down 65\n"
      "key up 65\n"
      "char \"#\"\n"
      "wheel 0 -10\n"
      "mouse move 6 6\n"
      "expect call inputs == 8\n"
      "expect call lastX == 6\n"
      "focus off\n"
      "expect call focused == 0\n";
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    HeadlessResult result = Run(flavour, kScript);
    CAPTURE(result.error);
    CHECK(result.ok);
    CHECK(result.module_exit == "exited with status 0");
  }
}

TEST_CASE("more input than the queue holds fails the run at its line") {
  // Keys are never dropped: the 257th waiting one is refused.
  std::string script = "view 8 8\n";
  for (int i = 0; i < 257; ++i) script += "key down 65\n";
  script += "expect call inputs == 256\n";
  HeadlessResult result = Run("proxy_test_module", script);
  CHECK_FALSE(result.ok);
  CHECK(result.error ==
        "line 258: input event: the queue is full (256 events wait for the "
        "module)");
  CHECK(result.module_exit == "exited with status 0");
}

}  // namespace vesk_host

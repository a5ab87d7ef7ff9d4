// The host's loops that deliver flush completions against a module that
// flushes again from every completion (animating_test_module): each loop
// ends, with a clear answer, however long the module would go on.
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "host/headless/headless_run.h"
#include "host/headless/page_script.h"

namespace vesk_host {
namespace {

std::string BinDir() {
  const char* dir = getenv("VESK_BIN_DIR");
  return dir ? dir : ".";
}

TEST_CASE("a headless run ends when the module flushes from its completions") {
  // Used to hang: the run delivered completions until none was queued, and
  // this module queues a new one from each.
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("view 32 24\ninit 10\npaint 1 2 3 0 1 repeat 5\n",
                          &script, &error));
  HeadlessOptions options;
  options.module_path = BinDir() + "/animating_test_module";
  options.report = nullptr;
  options.forward_module_stderr = false;
  options.report_faults_on_stderr = false;
  HeadlessResult result = RunHeadless(script, options);
  CAPTURE(result.error);
  CHECK_FALSE(result.ok);
  CHECK(result.error.find("instead of 1") != std::string::npos);
  CHECK(result.module_exit == "exited with status 0");
}

TEST_CASE("vesk-host ends when the module's flushes never show") {
  // Used to hang: the host delivered completions until enough frames were
  // shown, and a module that binds no context shows none.
  std::string command = BinDir() + "/vesk-host " + BinDir() +
                        "/animating_test_module --attr bind=no --frames 3 "
                        "--width 32 --height 24 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  REQUIRE(pipe != nullptr);
  std::string output;
  char buffer[512];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, count);
  }
  int status = pclose(pipe);
  CAPTURE(output);
  CHECK(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
  CHECK(output.find("0 frames from") != std::string::npos);
}

}  // namespace
}  // namespace vesk_host

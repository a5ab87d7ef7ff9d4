// A confined module that dies of a fault in a function of its own: its
// exit's description names that function and its source line, in both
// flavours and under the emulator (where the module's own filter does not
// reach the kernel; natively the fault happens under both filters).
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <memory>
#include <string>
#include <vector>

#include "host/browser/module_session.h"
#include "host/module/launcher.h"
#include "host/testing/module_flavour_test_support.h"

namespace vesk_host {
namespace {

using module_flavour_test::Flavour;
using module_flavour_test::RunnableFlavours;

TEST_CASE("a module killed by a fault is reported with its stack") {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's modules report faults through the sanitizer,
  // which installs its own handlers.
  const bool handler_built = false;
#else
  const bool handler_built = true;
#endif
  const bool symbolizer = !FindOnPath("addr2line").empty();
  std::string skipped;
  for (const Flavour& flavour :
       RunnableFlavours("crash_test_module", &skipped)) {
    CAPTURE(flavour.module);
    CAPTURE(flavour.emulate);
    SessionOptions options;
    const char* dir = getenv("VESK_BIN_DIR");
    options.launch.module_path =
        std::string(dir ? dir : ".") + "/" + flavour.module;
    options.launch.forward_stderr = false;
    options.launch.confinement.emulate_i386 = flavour.emulate;
    options.browser.report_faults_on_stderr = false;
    std::string error;
    std::unique_ptr<ModuleSession> session =
        ModuleSession::Start(options, &error);
    CAPTURE(error);
    REQUIRE(session.get() != nullptr);
    int32_t module_pid = 0, init_result = 0;
    CHECK(session->browser().InitializeModule(UpcallMode::kServed, &module_pid,
                                              &init_result) != vesk::SRPC_OK);
    ModuleProcess& process = session->process();
    REQUIRE(process.WaitForExit(20000));
    const std::string description = process.DescribeExit();
    CAPTURE(description);
    CAPTURE(process.stderr_text());
    if (!handler_built) {
      // The sanitizer catches the null store first and names the line.
      CHECK(process.stderr_text().find("crash_test_module.cc:") !=
            std::string::npos);
      continue;
    }
    CHECK(process.exit().by_signal);
    CHECK(process.exit().status == 11);
    const std::string killed = "killed by signal 11 (Segmentation fault)";
    CHECK(description.compare(0, killed.size(), killed) == 0);
    CHECK(process.stderr_text().find("vesk-crash: signal 11 base 0x") !=
          std::string::npos);
    if (!symbolizer) {
      MESSAGE("names not checked: addr2line (binutils) is not on PATH");
      continue;
    }
    // The faulting function, where it is, and who called it.
    CHECK(description.find(" at CrashNow (crash_test_module.cc:") !=
          std::string::npos);
    CHECK(description.find(" <- PPP_InitializeModule (crash_test_module.cc:") !=
          std::string::npos);
    session->Shutdown(1000);
  }
  if (!skipped.empty()) MESSAGE(skipped);
}

// Copies |from| to |to| (mode 0755) through a temporary file renamed over
// it, as a linker's output replaces an executable.
void CopyExecutable(const std::string& from, const std::string& to) {
  const std::string temporary = to + ".new";
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::binary);
    REQUIRE(in);
    out << in.rdbuf();
    REQUIRE(out);
  }
  REQUIRE(chmod(temporary.c_str(), 0755) == 0);
  REQUIRE(rename(temporary.c_str(), to.c_str()) == 0);
}

TEST_CASE("a crash of a module whose file was replaced is not named from it") {
#if !defined(__SANITIZE_ADDRESS__)
  if (FindOnPath("addr2line").empty()) return;
  std::string skipped;
  const std::vector<Flavour> flavours =
      RunnableFlavours("crash_test_module", &skipped);
  if (flavours.empty()) {
    MESSAGE(skipped);
    return;
  }
  const char* dir = getenv("VESK_BIN_DIR");
  const std::string built =
      std::string(dir ? dir : ".") + "/" + flavours[0].module;
  char folder[] = "/tmp/vesk-crash-replaced-XXXXXX";
  REQUIRE(mkdtemp(folder) != nullptr);
  REQUIRE(chmod(folder, 0755) == 0);  // a root host's module runs as nobody
  const std::string module = std::string(folder) + "/crash_test_module";
  CopyExecutable(built, module);
  SessionOptions options;
  options.launch.module_path = module;
  options.launch.forward_stderr = false;
  options.launch.confinement.emulate_i386 = flavours[0].emulate;
  options.browser.report_faults_on_stderr = false;
  std::string error;
  std::unique_ptr<ModuleSession> session =
      ModuleSession::Start(options, &error);
  CAPTURE(error);
  REQUIRE(session.get() != nullptr);
  // A rebuild while it runs: the new file is another one, whatever it
  // holds.
  CopyExecutable(built, module);
  int32_t module_pid = 0, init_result = 0;
  CHECK(session->browser().InitializeModule(UpcallMode::kServed, &module_pid,
                                            &init_result) != vesk::SRPC_OK);
  ModuleProcess& process = session->process();
  REQUIRE(process.WaitForExit(20000));
  const std::string description = process.DescribeExit();
  CAPTURE(description);
  CHECK(process.exit().by_signal);
  CHECK(description.find("CrashNow") == std::string::npos);
  session->Shutdown(1000);
  session.reset();
  unlink(module.c_str());
  rmdir(folder);
#endif
}

}  // namespace
}  // namespace vesk_host

// The proxy_test_module executable of this flavour, started like a module
// with a listening socket on descriptor 3 and driven as the browser does:
// a view change paints and flushes, each completion starts the next frame,
// and shutdown ends the process with status 0.
#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/shared/ppapi_proxy/testing/fake_browser.h"

namespace {

std::vector<std::string> TestModuleCommand() {
  const char* bin_dir = std::getenv("VESK_BIN_DIR");
  if (bin_dir == nullptr) return {};
  if (sizeof(void*) == 8) return {std::string(bin_dir) + "/proxy_test_module"};
  // The 32-bit flavour: natively where the kernel allows it, otherwise
  // through the emulator this test itself runs under.
  const std::string module = std::string(bin_dir) + "/proxy_test_module_i386";
  for (const char* emulator :
       {"/usr/bin/qemu-i386", "/usr/local/bin/qemu-i386"}) {
    if (access(emulator, X_OK) == 0) {
      // The emulator keeps the module's syscall filter from the kernel;
      // the module is told so, as the host tells it, and runs without.
      setenv("VESK_SYSCALL_FILTER", "if-supported", 1);
      return {emulator, module};
    }
  }
  return {module};
}

}  // namespace

TEST_CASE("the test module paints, flushes frame after frame and shuts down") {
  const std::vector<std::string> command = TestModuleCommand();
  if (command.empty()) return;  // run outside ctest
  proxy_testing::ModuleProcess module(command);
  REQUIRE(module.connected());
  int32_t module_pid = 0;
  int32_t init_result = -1;
  REQUIRE(module.Initialize(true, 5, &module_pid, &init_result) ==
          vesk::SRPC_OK);
  CHECK(init_result == 0);
  const std::string argn("frames\0color\0", 13);
  const std::string argv("2\0ff00ff00\0", 11);
  int32_t success = 0;
  REQUIRE(vesk::CallBySignature(
              module.channel(), "PPP_Instance_DidCreate:iiCC:i", 9, 2, 13u,
              argn.data(), 11u, argv.data(), &success) == vesk::SRPC_OK);
  CHECK(success == 1);
  int32_t rect[4] = {0, 0, 20, 10};
  REQUIRE(vesk::CallBySignature(module.channel(),
                                "PPP_Instance_DidChangeView:iII:", 9, 4u, rect,
                                4u, rect) == vesk::SRPC_OK);
  CHECK(module.state().CountCalls("PPB_Graphics2D_Create 9") == 1);
  CHECK(module.state().CountCalls("PPB_ImageData_Create 9") == 1);
  CHECK(module.state().CountCalls("PPB_Instance_BindGraphics 9") == 1);
  CHECK(module.state().CountCalls("PPB_Graphics2D_PaintImageData") == 1);
  for (int frame = 0; frame < 2; ++frame) {
    CAPTURE(frame);
    int32_t id = 0;
    {
      std::lock_guard<std::mutex> lock(module.state().mutex);
      REQUIRE(module.state().flush_callback_ids.size() ==
              static_cast<size_t>(frame + 1));
      id = module.state().flush_callback_ids.back();
      uint32_t pixel = 0;
      CHECK(pread(module.state().images.begin()->second.fd, &pixel, 4, 0) == 4);
      CHECK(pixel == 0xff00ff00u + static_cast<uint32_t>(frame));
    }
    CHECK(vesk::CallBySignature(module.channel(), "RunCompletionCallback:iiC:",
                                id, 0, 0u, nullptr) == vesk::SRPC_OK);
  }
  // Two frames were asked for: the second completion starts no third.
  CHECK(module.state().CountCalls("PPB_Graphics2D_Flush") == 2);
  CHECK(vesk::CallBySignature(module.channel(), "PPP_ShutdownModule::") ==
        vesk::SRPC_OK);
  const int status = module.Wait();
  CAPTURE(module.stderr_text());
  CHECK(status == 0);
}

TEST_CASE("the test module without the core interface reports -2") {
  const std::vector<std::string> command = TestModuleCommand();
  if (command.empty()) return;
  proxy_testing::ModuleProcess module(command);
  REQUIRE(module.connected());
  module.state().exported.erase("PPB_Core;0.3");
  int32_t module_pid = 0;
  int32_t init_result = 0;
  CHECK(module.Initialize(true, 5, &module_pid, &init_result) == vesk::SRPC_OK);
  CHECK(init_result == -2);
  CHECK(vesk::CallBySignature(module.channel(), "PPP_ShutdownModule::") ==
        vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
}

TEST_CASE("URL operations trace their entry; Open also its result") {
  const std::vector<std::string> module_command = TestModuleCommand();
  if (module_command.empty()) return;  // run outside ctest
  // Traces go to standard output; the shell sends them where the test
  // collects standard error, with tracing switched on for the module only.
  std::vector<std::string> command = {
      "/bin/sh", "-c", "VESK_PPAPI_PROXY_DEBUG= exec \"$@\" 1>&2", "sh"};
  command.insert(command.end(), module_command.begin(), module_command.end());
  proxy_testing::ModuleProcess module(command);
  REQUIRE(module.connected());
  int32_t module_pid = 0;
  int32_t init_result = -1;
  REQUIRE(module.Initialize(true, 5, &module_pid, &init_result) ==
          vesk::SRPC_OK);
  const std::string argn("mode\0", 5);
  const std::string argv("url_open_and_finish\0", 20);
  int32_t success = 0;
  REQUIRE(vesk::CallBySignature(
              module.channel(), "PPP_Instance_DidCreate:iiCC:i", 9, 1, 5u,
              argn.data(), 20u, argv.data(), &success) == vesk::SRPC_OK);
  CHECK(success == 1);
  CHECK(module.state().CountCalls("PPB_URLLoader_Open 5 6 ") == 1);
  CHECK(module.state().CountCalls("PPB_URLLoader_FinishStreamingToFile 5 ") ==
        1);
  CHECK(vesk::CallBySignature(module.channel(), "PPP_ShutdownModule::") ==
        vesk::SRPC_OK);
  CHECK(module.Wait() == 0);
  const std::string& text = module.stderr_text();
  CAPTURE(text);
  const std::string prefix = "PPAPI_PROXY_PLUGIN : ";
  CHECK(text.find(prefix + "PPB_URLLoader::Open: loader=5\n" + prefix +
                  "PPB_URLLoader::Open: No error\n") != std::string::npos);
  const std::string finish = "PPB_URLLoader::FinishStreamingToFile: ";
  const size_t entry = text.find(prefix + finish + "loader=5\n");
  CHECK(entry != std::string::npos);
  CHECK(text.find(finish, entry + prefix.size() + finish.size()) ==
        std::string::npos);
}

// Tests of module start-up: descriptors, exit reporting, stderr capture,
// failures to start, and a dead module waking a blocked receive.
#include "host/module/launcher.h"

#include <doctest/doctest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/proc_status_test_support.h"

namespace vesk_host {
namespace {

// Runs ModuleProcess against a real child program, launcher_test_child, whose first argument picks
// its behaviour. Most tests launch it, use the connection or let it end, and call WaitForExit
// before they compare the wording of the exit or the captured standard error, since both are final
// only then. Tests that change something process-wide (descriptor 2, the working directory, the
// stopping state) launch by hand and put it back, or do it in a forked child. Programs are looked
// up in VESK_BIN_DIR, or in the current directory when that is unset.
std::string BinPath(const std::string& name) {
  const char* dir = getenv("VESK_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// A failed launch ends the test here with the launch error shown, so callers can use the result
// without a null check. Forwarding is off to keep the child's text out of the test's own output;
// stderr_text() still has it.
std::unique_ptr<ModuleProcess> Start(std::vector<std::string> args) {
  LaunchOptions options;
  options.module_path = BinPath("launcher_test_child");
  options.arguments = std::move(args);
  options.forward_stderr = false;
  std::string error;
  std::unique_ptr<ModuleProcess> process =
      ModuleProcess::Launch(options, &error);
  CAPTURE(error);
  REQUIRE(process.get() != nullptr);
  return process;
}

TEST_CASE("the module gets only descriptors 0-3 and finds the host on 3") {
  auto process = Start({"fds"});
  const char kHello[] = "hello";
  // The size is 6, the terminating NUL included, so the echoed bytes form a complete string for
  // the comparison below.
  REQUIRE(send(process->connection_desc(), kHello, sizeof(kHello), 0) ==
          static_cast<ssize_t>(sizeof(kHello)));
  char echo[16] = {};
  CHECK(recv(process->connection_desc(), echo, sizeof(echo), 0) ==
        static_cast<ssize_t>(sizeof(kHello)));
  CHECK(std::string(echo) == "hello");
  REQUIRE(process->WaitForExit(-1));
  CHECK(process->DescribeExit() == "exited with status 0");
  CHECK(process->stderr_text() == "fds: 0 1 2 3 \n");
}

TEST_CASE("exit status, signals and stderr are recorded") {
  struct Case {
    std::vector<std::string> args;
    const char* description;
    const char* stderr_text;
  };
  const Case kCases[] = {
      {{"exit", "0"}, "exited with status 0", "leaving with 0\n"},
      {{"exit", "1"}, "exited with status 1", "leaving with 1\n"},
      {{"exit", "77"}, "exited with status 77", "leaving with 77\n"},
      {{"signal", "15"}, "killed by signal 15 (Terminated)", ""},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.description);
    auto process = Start(c.args);
    REQUIRE(process->WaitForExit(-1));
    CHECK(process->DescribeExit() == c.description);
    CHECK(process->stderr_text() == c.stderr_text);
  }
}

TEST_CASE("a module's output reaches the host's stderr escaped and bounded") {
  // The host's standard error goes to a file for the length of the run.
  char path[] = "/tmp/vesk-launcher-output-XXXXXX";
  const int file = mkstemp(path);
  REQUIRE(file >= 0);
  // Text still buffered in stdio belongs to the old descriptor 2, so it is flushed before the
  // switch, and again before the switch back.
  fflush(stderr);
  const int saved_stderr = dup(2);
  REQUIRE(dup2(file, 2) == 2);
  LaunchOptions options;
  options.module_path = BinPath("launcher_test_child");
  options.arguments = {"flood"};
  std::string error;
  std::unique_ptr<ModuleProcess> process =
      ModuleProcess::Launch(options, &error);
  // No REQUIRE stands between here and the second dup2: one that failed would leave the test with
  // its standard error still in the file. The outcome is kept in a variable and checked
  // afterwards.
  const bool ended = process && process->WaitForExit(-1);
  const pid_t pid = process ? process->pid() : -1;
  // Destroyed while descriptor 2 still points at the file, so that nothing the object prints lands
  // outside it. The pid was read just before, for the prefix.
  process.reset();
  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(file);
  const std::string output = proc_status_test::ReadFile(path);
  unlink(path);
  CAPTURE(error);
  REQUIRE(ended);
  // Left without its closing bracket because the two streams continue it differently:
  // "[launcher_test_child 123 stdout] " for output and "[launcher_test_child 123] " for errors.
  const std::string prefix =
      "[launcher_test_child " + std::to_string(pid);
  CHECK(output.find(prefix + " stdout] out \\x1b[2Jcleared\n") !=
        std::string::npos);
  CHECK(output.find(prefix + "] err \\x1b]0;title\\x07\n") !=
        std::string::npos);
  // The searches above match the four visible characters \x1b; this one looks for the raw escape
  // byte, which must not get through.
  CHECK(output.find('\x1b') == std::string::npos);
  CHECK(output.find("suppressed") != std::string::npos);
  // The total counts what the module wrote, not what was shown: 200 MiB against a file of under
  // 256 KiB, less than one part in 800.
  CHECK(output.find("200.0 MiB of output") != std::string::npos);
  // 200 MiB written; what the host printed is a few screens.
  CHECK(output.size() < 256 * 1024);
}

TEST_CASE("a module path relative to the host's directory still starts") {
  // The module runs in a fresh directory of its own; its path is taken
  // relative to the host's working directory, as the user typed it.
  char host_directory[4096];
  REQUIRE(getcwd(host_directory, sizeof(host_directory)) != nullptr);
  char bin_directory[4096];
  REQUIRE(realpath(BinPath(".").c_str(), bin_directory) != nullptr);
  REQUIRE(chdir(bin_directory) == 0);
  LaunchOptions options;
  options.module_path = "launcher_test_child";
  options.arguments = {"exit", "0"};
  options.forward_stderr = false;
  std::string error;
  std::unique_ptr<ModuleProcess> process =
      ModuleProcess::Launch(options, &error);
  // The working directory is shared by the whole process, and BinPath may be relative to it, so it
  // is restored before a failed launch can end the test.
  REQUIRE(chdir(host_directory) == 0);
  CAPTURE(error);
  REQUIRE(process.get() != nullptr);
  REQUIRE(process->WaitForExit(-1));
  CHECK(process->DescribeExit() == "exited with status 0");
}

TEST_CASE("a module that cannot be started is a clear error") {
  struct Case {
    const char* path;
    const char* error;
  };
  const Case kCases[] = {
      {"/nonexistent/module",
       "cannot start module '/nonexistent/module': No such file or "
       "directory"},
      {"/tmp/vesk-launcher-test-garbage",
       "cannot start module '/tmp/vesk-launcher-test-garbage': Exec format "
       "error"},
      {"", "no module executable given"},
  };
  FILE* garbage = fopen("/tmp/vesk-launcher-test-garbage", "w");
  REQUIRE(garbage != nullptr);
  fputs("not a program\n", garbage);
  fclose(garbage);
  // The execute bit matters: without it exec fails with "Permission denied" and never gets as far
  // as rejecting the format.
  chmod("/tmp/vesk-launcher-test-garbage", 0755);
  for (const Case& c : kCases) {
    CAPTURE(c.path);
    LaunchOptions options;
    options.module_path = c.path;
    // Fresh for each case, so a message left by the previous one cannot satisfy the comparison.
    std::string error;
    CHECK(ModuleProcess::Launch(options, &error).get() == nullptr);
    CHECK(error == c.error);
  }
  unlink("/tmp/vesk-launcher-test-garbage");
}

TEST_CASE("a receive blocked on a module that is killed returns") {
  auto process = Start({"hang"});
  // No receive timeout is set, so the recv below would block for good if the module's end did not
  // end the connection. Both end of stream (0) and an error (-1) are accepted.
  process->Kill();
  char buffer[16];
  // The watcher shuts the connection down when the child is reaped.
  CHECK(recv(process->connection_desc(), buffer, sizeof(buffer), 0) <= 0);
  REQUIRE(process->WaitForExit(-1));
  CHECK(process->DescribeExit() == "killed by signal 9 (Killed)");
}

TEST_CASE("a module killed as the host stops is not said to be killed") {
  // The host's stopping cannot be undone, so it is played in a child
  // process of the test, which reports what it saw by its exit status.
  const pid_t child = fork();
  REQUIRE(child >= 0);
  // The child reports by exit status alone: 2 for a failed launch, 3 for a wait that ran out, 1
  // for wrong wording, 0 for success. The waits are limited to ten seconds so that the parent's
  // waitpid cannot hang on them.
  if (child == 0) {
    LaunchOptions options;
    options.module_path = BinPath("launcher_test_child");
    options.arguments = {"hang"};
    options.forward_stderr = false;
    std::string error;
    std::unique_ptr<ModuleProcess> before =
        ModuleProcess::Launch(options, &error);
    std::unique_ptr<ModuleProcess> after =
        ModuleProcess::Launch(options, &error);
    if (!before || !after) _exit(2);
    before->Kill();  // killed while the host runs: its own end
    if (!before->WaitForExit(10000)) _exit(3);
    NoteHostStopping();
    after->Kill();
    if (!after->WaitForExit(10000)) _exit(3);
    // Both descriptions are read after the host began stopping, so the first shows that the
    // wording depends on when Kill() was called, not on when it is asked for.
    const bool worded =
        before->DescribeExit() == "killed by signal 9 (Killed)" &&
        after->DescribeExit() == "ended: the host has stopped";
    // _exit runs no destructors, so the objects are released by hand; otherwise their working
    // directories would stay behind.
    before.reset();
    after.reset();
    _exit(worded ? 0 : 1);
  }
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  REQUIRE(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("a module that stays silent fails a receive after the timeout") {
  auto process = Start({"hang"});
  REQUIRE(process->SetIoTimeout(50));
  char buffer[16];
  // Strictly negative: a timeout is an error, while 0 would mean that the connection had ended.
  // The module is still running afterwards and is killed when the process object goes out of
  // scope.
  CHECK(recv(process->connection_desc(), buffer, sizeof(buffer), 0) < 0);
  CHECK(process->exit().exited == false);
}

TEST_CASE("executables are told apart by ELF class") {
  CHECK(ExecutableElfClass(BinPath("launcher_test_child")) == 64);
  CHECK(ExecutableElfClass("/etc/hostname") == 0);
  CHECK(ExecutableElfClass("/nonexistent") == 0);
  CHECK_FALSE(FindOnPath("sh").empty());
  CHECK(FindOnPath("no-such-program-anywhere").empty());
}

// Launches from many threads at once (embeds start their modules each on
// its own thread): every one starts and ends, none waits for another's
// children to let go of its descriptors.
TEST_CASE("modules launched from many threads at once all start") {
  constexpr int kThreads = 16;
  for (int round = 0; round < 8; ++round) {
    std::atomic<int> started{0};
    // Sized before the threads start, so each writes its own element without a lock and nothing is
    // reallocated under them.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&started, &errors, i] {
        LaunchOptions options;
        options.module_path = BinPath("launcher_test_child");
        options.arguments = {"exit", "0"};
        options.forward_stderr = false;
        std::string error;
        std::unique_ptr<ModuleProcess> process =
            ModuleProcess::Launch(options, &error);
        if (process && process->WaitForExit(-1)) {
          ++started;
          // A success stores its description in the same slot a failure would use for its error,
          // so one comparison after the joins covers both and shows the reason for a failure.
          errors[i] = process->DescribeExit();
        } else {
          errors[i] = error;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& error : errors) {
      CHECK(error == "exited with status 0");
    }
    CHECK(started == kThreads);
  }
}

}  // namespace
}  // namespace vesk_host

// The host against modules that misbehave on purpose (hostile_module): for
// every kind of misbehaviour the start-up fails with a message that says
// what became of the module, within the host's timeouts, standard error
// stays small, the module process is gone, and the same process then starts
// a well-behaved module as before.
#include <dirent.h>
#include <doctest/doctest.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/browser/embedding.h"
#include "host/headless/headless_run.h"
#include "host/headless/page_script.h"

namespace vesk_host {
namespace {

std::string BinPath(const std::string& name) {
  const char* dir = getenv("VESK_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// Sends this process's standard error to a temporary file while it lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    fflush(stderr);
    file_ = tmpfile();
    REQUIRE(file_ != nullptr);
    saved_ = dup(STDERR_FILENO);
    REQUIRE(saved_ >= 0);
    REQUIRE(dup2(fileno(file_), STDERR_FILENO) >= 0);
  }
  ~CapturedStderr() {
    Restore();
    fclose(file_);
  }
  // Puts standard error back and returns what was written meanwhile.
  std::string Restore() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file_)) > 0) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
};

// This process's children, from /proc: a module's init (and with it the
// module and all it started) is gone once its process object is.
std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  REQUIRE(proc != nullptr);
  const pid_t self = getpid();
  while (struct dirent* entry = readdir(proc)) {
    const int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    FILE* stat =
        fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "re");
    if (stat == nullptr) continue;
    // "pid (comm) state ppid": the name may hold spaces, so skip to ')'.
    char line[512] = {};
    size_t got = fread(line, 1, sizeof(line) - 1, stat);
    fclose(stat);
    const char* close = strrchr(line, ')');
    int ppid = 0;
    if (got > 0 && close != nullptr &&
        sscanf(close + 1, " %*c %d", &ppid) == 1 && ppid == self) {
      children.push_back(pid);
    }
  }
  closedir(proc);
  return children;
}

// What the start-up of a hostile module must end in.
struct Case {
  const char* mode;
  // The call watchdog's limit; the silence timeout is kSilenceMs.
  int call_timeout_ms;
  // Expected in the error message.
  const char* says;
  // Whether the watchdog may be what ended the module.
  bool by_watchdog;
};

constexpr int kSilenceMs = 400;
// Modes the watchdog must not be needed for run with a limit far beyond
// the silence timeout.
constexpr int kNoWatchdogMs = 60000;

const Case kCases[] = {
    {"exit-at-once", kNoWatchdogMs, "exited with status 3", false},
    {"exit-mid-call", kNoWatchdogMs, "exited with status 4", false},
    {"crash", kNoWatchdogMs, "was killed by signal", false},
    {"never-answer", kNoWatchdogMs, "did not answer or read its answers",
     false},
    {"garbage", kNoWatchdogMs, "broke the protocol", false},
    {"huge-fragment", kNoWatchdogMs, "broke the protocol", false},
    // The host stops serving a module that does not read its answers at the
    // silence timeout, not only at the call watchdog.
    {"request-flood", kNoWatchdogMs, "did not answer or read its answers",
     false},
    {"image-flood", 1500, "did not finish a call within 1500 ms", true},
    {"unknown-instance-flood", 1500, "did not finish a call within 1500 ms",
     true},
};

// Standard error a failed start may write: a few faults of each kind and
// a few summary lines, nothing like one line per fault.
constexpr size_t kMaxStderrBytes = 8192;

void StartGoodModule() {
  EmbeddingOptions options;
  options.session.launch.module_path = BinPath("proxy_test_module");
  options.session.launch.forward_stderr = false;
  options.session.browser.report_faults_on_stderr = false;
  options.view = Rect{0, 0, 40, 30};
  Embedding embedding;
  std::string error;
  bool started = StartEmbedding(options, &embedding, &error);
  CAPTURE(error);
  REQUIRE(started);
  CHECK(embedding.session->Shutdown(5000));
}

TEST_CASE("every hostile module fails its start with the cause and is gone") {
  for (const Case& c : kCases) {
    const std::string mode = c.mode;
    CAPTURE(mode);
    EmbeddingOptions options;
    options.session.launch.module_path = BinPath("hostile_module");
    options.session.launch.arguments = {c.mode};
    options.session.io_timeout_ms = kSilenceMs;
    options.session.call_timeout_ms = c.call_timeout_ms;
    options.view = Rect{0, 0, 16, 16};
    Embedding embedding;
    std::string error;
    bool started;
    std::string written;
    {
      CapturedStderr captured;
      started = StartEmbedding(options, &embedding, &error);
      embedding.session.reset();
      written = captured.Restore();
    }
    CAPTURE(error);
    CHECK_FALSE(started);
    CHECK(error.find(c.says) != std::string::npos);
    if (!c.by_watchdog) {
      CHECK(error.find("did not finish a call") == std::string::npos);
    }
    CHECK(written.size() < kMaxStderrBytes);
    // Reaped, not only killed: a zombie is still a child.
    CHECK(ChildProcesses().empty());
  }

  StartGoodModule();
}

TEST_CASE("a headless run says how the module ended, not only that it did") {
  struct HeadlessCase {
    const char* mode;
    const char* says;
  };
  const HeadlessCase cases[] = {
      {"crash",
       "module initialisation failed: the module was killed by "
       "signal"},
      {"exit-mid-call",
       "the module failed while creating the instance: the "
       "module exited with status 4"},
      {"never-answer",
       "module initialisation failed: the module did not "
       "answer or read its answers within 400 ms"},
  };
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("view 16 16\npaint 8 8 1 0 0\n", &script, &error));
  for (const HeadlessCase& c : cases) {
    const std::string mode = c.mode;
    CAPTURE(mode);
    REQUIRE(setenv("VESK_HOSTILE_MODE", c.mode, 1) == 0);
    HeadlessOptions options;
    options.module_path = BinPath("hostile_module");
    options.report = nullptr;
    options.forward_module_stderr = false;
    options.report_faults_on_stderr = false;
    options.io_timeout_ms = kSilenceMs;
    HeadlessResult result = RunHeadless(script, options);
    CAPTURE(result.error);
    CHECK_FALSE(result.ok);
    CHECK(result.error.find(c.says) != std::string::npos);
  }
  unsetenv("VESK_HOSTILE_MODE");
}

}  // namespace
}  // namespace vesk_host

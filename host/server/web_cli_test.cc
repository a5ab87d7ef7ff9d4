// vesk-host serving pages as a user runs it: the one line it prints once
// it listens, a clean end on SIGTERM and SIGINT with the modules of its
// pages gone, its resident memory under pages that send much and read
// nothing, and its own page library served whatever the web root.
#include <doctest/doctest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

using namespace web_test;

// vesk-host --port 0 as a child with its standard output on a pipe.
class HostProcess {
 public:
  explicit HostProcess(const std::string& web_root) {
    int pipe_descs[2];
    REQUIRE(pipe(pipe_descs) == 0);
    std::string program = BinDir() + "/vesk-host";
    pid_ = fork();
    REQUIRE(pid_ >= 0);
    if (pid_ == 0) {
      dup2(pipe_descs[1], STDOUT_FILENO);
      close(pipe_descs[0]);
      close(pipe_descs[1]);
      execl(program.c_str(), program.c_str(), "--port", "0", "--web-root",
            web_root.c_str(), "--module",
            ("pages=" + BinDir() + "/page_object_test_module").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_descs[1]);
    output_ = fdopen(pipe_descs[0], "r");
    REQUIRE(output_ != nullptr);
  }
  ~HostProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) fclose(output_);
  }

  std::string ReadLine() {
    char line[256];
    if (fgets(line, sizeof(line), output_) == nullptr) return std::string();
    return line;
  }
  int Wait() {
    int status = 0;
    REQUIRE(waitpid(pid_, &status, 0) == pid_);
    reaped_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  FILE* output_ = nullptr;
};

// The port in the line vesk-host prints once it listens; 0 when the line
// is not that.
uint16_t ServingPort(HostProcess* host) {
  std::string line = host->ReadLine();
  const std::string prefix = "vesk-host: serving http://127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) return 0;
  return static_cast<uint16_t>(std::atoi(line.c_str() + prefix.size()));
}

// The field |name| ("VmRSS:", "VmHWM:") of process |pid|'s status in KiB;
// -1 when unreadable.
long StatusKib(pid_t pid, const char* name) {
  FILE* file = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof(line), file) != nullptr) {
    if (strncmp(line, name, strlen(name)) == 0) {
      kib = strtol(line + strlen(name), nullptr, 10);
      break;
    }
  }
  fclose(file);
  return kib;
}

TEST_CASE("pages that send much and read nothing keep the host small") {
  // Under AddressSanitizer freed memory waits in a quarantine of up to 256
  // MiB before it is reused, so the bound means something only without it;
  // the flood still runs, smaller.
#if defined(__SANITIZE_ADDRESS__)
  const bool measurable = false;
  const int kMessagesEach = 4;
#else
  const bool measurable = true;
  const int kMessagesEach = 40;
#endif
  WebFolder folder;
  HostProcess host(folder.root());
  uint16_t port = ServingPort(&host);
  REQUIRE(port != 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // Messages of about 1 MB whose replies once quoted the page's text in
  // full.
  const std::string big(1000000, 'a');
  const std::string kMessages[] = {
      Json{{"op", big}}.dump(),
      Json{{"op", "embed"}, {"embed", 1}, {"module", big}}.dump(),
      Json{{"op", "object"}, {"embed", big}, {"seq", 1}}.dump(),
  };
  constexpr int kPages = 24;
  std::vector<std::unique_ptr<TestPage>> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.emplace_back(new TestPage);
    REQUIRE(pages.back()->Connect(port, origin, 65536));
    for (int m = 0; m < kMessagesEach; ++m) {
      REQUIRE(pages.back()->SendText(kMessages[m % 3]));
    }
  }
  // Only now the pages read: the hello and one short answer per message,
  // which also shows that the host has taken in every message.
  for (auto& page : pages) {
    REQUIRE(page->Next()["op"] == "hello");
    for (int m = 0; m < kMessagesEach; ++m) {
      Json answer = page->Next();
      REQUIRE_FALSE(answer.is_discarded());
      CHECK(answer.dump().size() < 400);
    }
  }
  long peak_kib = StatusKib(host.pid(), "VmHWM:");
  long resident_kib = StatusKib(host.pid(), "VmRSS:");
  MESSAGE("vesk-host resident " << resident_kib << " KiB, peak " << peak_kib
                                << " KiB");
  REQUIRE(peak_kib > 0);
  if (measurable) CHECK(peak_kib < 400 * 1024);
  CHECK(Get(port, "/").status == 200);
}

TEST_CASE("vesk-host serves until SIGTERM or SIGINT and leaves no module") {
  WebFolder folder;
  for (int signal_number : {SIGTERM, SIGINT}) {
    CAPTURE(signal_number);
    HostProcess host(folder.root());
    std::string line = host.ReadLine();
    const std::string prefix = "vesk-host: serving http://127.0.0.1:";
    REQUIRE(line.compare(0, prefix.size(), prefix) == 0);
    int port = std::atoi(line.c_str() + prefix.size());
    REQUIRE(port > 0);
    CHECK(line == prefix + std::to_string(port) + "/\n");

    TestPage page;
    REQUIRE(page.Connect(static_cast<uint16_t>(port),
                         "http://127.0.0.1:" + std::to_string(port)));
    REQUIRE(page.Next()["op"] == "hello");
    std::vector<int> module_pids;
    Json spinner;
    for (int embed : {1, 2}) {
      REQUIRE(page.Send(Json{{"op", "embed"},
                             {"embed", embed},
                             {"module", embed == 1 ? "particle" : "pages"},
                             {"width", 16},
                             {"height", 16}}));
      Json embedded = page.NextOf("embedded");
      REQUIRE(embedded["embed"] == embed);
      module_pids.push_back(embedded["pid"].get<int>());
      spinner = embedded["object"]["object"];
    }
    // One module is busy in a call that never ends.
    REQUIRE(page.Send(Json{{"op", "object"},
                           {"embed", 2},
                           {"seq", 1},
                           {"object", spinner},
                           {"action", "call"},
                           {"name", "spin"},
                           {"args", Json::array()}}));
    REQUIRE(kill(host.pid(), signal_number) == 0);
    int status = host.Wait();
    CHECK(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
    for (int module_pid : module_pids) CHECK(ProcessGone(module_pid));
    // Nothing more after the one line.
    CHECK(host.ReadLine().empty());
  }
}

TEST_CASE("vesk-host serves its own page library beside any web root") {
  WebFolder folder;  // no vesk.js, or a stale one
  folder.Write("web/vesk.js", "// a stale copy");
  HostProcess host(folder.root());
  const uint16_t port = ServingPort(&host);
  REQUIRE(port > 0);
  for (const char* part : {"/vesk.js", "/vesk-frames.js", "/vesk-objects.js",
                           "/vesk-input.js", "/vesk-audio.js",
                           "/vesk-audio-worklet.js"}) {
    CAPTURE(part);
    HttpResult result = Get(port, part);
    CHECK(result.status == 200);
    CHECK(result.body.find("// a stale copy") == std::string::npos);
    CHECK(result.body.size() > 1000);
  }
  CHECK(Get(port, "/").body == "<p>index</p>");
}

}  // namespace
}  // namespace vesk_host

// The web host's embeds and their module's life beyond calls: each line of
// a module's output reaches the page as an `output` message (escaped and
// bounded as on the host's standard error), and with the module watch an
// embed whose executable is replaced restarts in place.
#include <doctest/doctest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/module/module_output.h"
#include "host/server/web_server.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

using namespace web_test;

// Connects |page| to |server| and embeds |module| as embed 1; the
// `embedded` answer.
Json EmbedOne(TestPage* page, const TestServer& server,
              const std::string& module) {
  REQUIRE(page->Connect(server.port(), server.origin()));
  REQUIRE(page->Next()["op"] == "hello");
  REQUIRE(page->Send(EmbedMessage(1, module, 0, 0)));
  return page->NextOf("embedded");
}

// The page's messages until one with |op| (included), all kept.
std::vector<Json> MessagesUntil(TestPage* page, const std::string& op) {
  std::vector<Json> messages;
  for (;;) {
    Json message = page->Next();
    if (message.is_discarded()) return messages;
    messages.push_back(message);
    if (message.value("op", "") == op) return messages;
  }
}

// The reply to a call that printed |text|, once the line has come too (in
// either order).
Json ReplyAfterOutput(TestPage* page, const std::string& text) {
  Json reply;
  bool printed = false;
  while (!printed || reply.is_null()) {
    Json message = page->Next();
    if (message.is_discarded()) return message;
    const std::string op = message.value("op", "");
    if (op == "reply") reply = message;
    printed = printed || (op == "output" && message["text"] == text);
  }
  return reply;
}

// The output messages among |messages| of |stream|.
std::vector<std::string> OutputTexts(const std::vector<Json>& messages,
                                     const std::string& stream) {
  std::vector<std::string> texts;
  for (const Json& message : messages) {
    if (message.value("op", "") == "output" &&
        message.value("stream", "") == stream) {
      CHECK(message["embed"] == 1);
      texts.push_back(message.value("text", ""));
    }
  }
  return texts;
}

TEST_CASE("a module's output lines reach its embed, escaped") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  Json object = EmbedOne(&page, server, "pages")["object"]["object"];
  struct Case {
    const char* stream;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"stdout", "frame 1 \x1b[2Jcleared", "frame 1 \\x1b[2Jcleared"},
      {"stderr", "warning: \x07 bell", "warning: \\x07 bell"},
      {"stdout", "caf\xc3\xa9 back\\slash", "caf\xc3\xa9 back\\\\slash"},
      {"stderr", "", ""},
  };
  int seq = 0;
  for (const Case& c : cases) {
    CAPTURE(c.text);
    REQUIRE(page.Send(CallMessage(1, ++seq, object, "print",
                                  Json::array({c.stream, c.text}))));
    Json output = page.NextOf("output");
    CHECK(output["embed"] == 1);
    CHECK(output["stream"] == c.stream);
    CHECK(output["text"] == c.shown);
  }
}

TEST_CASE("a module flooding its output reaches the page bounded") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  Json embedded = EmbedOne(&page, server, "pages");
  Json object = embedded["object"]["object"];
  const std::string pid = std::to_string(embedded["pid"].get<int>());
  REQUIRE(page.Send(CallMessage(1, 1, object, "flood",
                                Json::array({"stderr", 100000}))));
  // The other stream has an allowance of its own.
  REQUIRE(page.Send(CallMessage(1, 2, object, "print",
                                Json::array({"stdout", "still here"}))));
  REQUIRE(page.Send(CallMessage(1, 3, object, "exit", Json::array({0}))));
  std::vector<Json> messages = MessagesUntil(&page, "exit");
  REQUIRE(messages.back().value("op", "") == "exit");
  size_t output_bytes = 0;
  for (const Json& message : messages) {
    if (message.value("op", "") == "output") {
      output_bytes += message.dump().size();
    }
  }
  const std::vector<std::string> err = OutputTexts(messages, "stderr");
  REQUIRE(err.size() == kShownModuleLines);
  for (size_t i = 0; i < err.size(); ++i) {
    CHECK(err[i] == "flood " + std::to_string(i));
  }
  CHECK(OutputTexts(messages, "stdout") ==
        std::vector<std::string>{"still here"});
  // What was held back is summed up, and the total comes at the end.
  const std::vector<std::string> host = OutputTexts(messages, "host");
  REQUIRE(!host.empty());
  uint64_t held_back = 0;
  for (const std::string& text : host) {
    if (text.find("suppressed") == std::string::npos) continue;
    CHECK(text.find(" from page_object_test_module " + pid + " suppressed") !=
          std::string::npos);
    std::string digits;
    for (size_t i = 4; i < text.size() && text[i] != ' '; ++i) {
      if (text[i] != ',') digits += text[i];
    }
    held_back += std::stoull(digits);
  }
  CHECK(held_back == 100000 - kShownModuleLines);
  CHECK(host.back() == "page_object_test_module " + pid +
                           ": 100,001 lines, 1.1 MiB of output, 201 shown");
  CHECK(output_bytes < 64 * 1024);
}

TEST_CASE("a page that does not read loses output lines, not its socket") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin(), 4096));
  REQUIRE(page.Next()["op"] == "hello");
  REQUIRE(page.Send(EmbedMessage(1, "pages", 0, 0)));
  const Json object = page.NextOf("embedded")["object"]["object"];
  // Lines of control bytes, each 20 KB as a message: a module process's
  // allowance is four of them on each stream, so the page is sent far
  // more than the socket keeps for output only through many processes
  // (restarts; the instance object has the same id in each). The page
  // reads nothing for a while, as the module writes; the embed's queue
  // (256 messages, 4 MiB) holds all of it however slowly the host goes.
  const std::string line(4000, '\x01');
  const int kCycles = 60;
  const int kLines = 4;
  int seq = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (const char* stream : {"stdout", "stderr"}) {
      REQUIRE(page.Send(CallMessage(1, ++seq, object, "print",
                                    Json::array({stream, line, kLines}))));
    }
    REQUIRE(page.Send(CallMessage(1, ++seq, object, "exit",
                                  Json::array({0}))));
    REQUIRE(page.Send(Json{{"op", "restart"}, {"embed", 1}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The page reads again, up to the last restart's answer: every reply
  // came, some output did not. The next line is "end", and the host says
  // first how many were dropped.
  uint64_t printed = 0, received = 0, dropped = 0;
  int restarted = 0;
  const int end_seq = seq + 1;
  bool end = false;
  while (!end) {
    Json message = page.Next();
    REQUIRE_FALSE(message.is_discarded());
    const std::string op = message.value("op", "");
    REQUIRE(op != "error");
    // The reply to "end" may come before its line or after it.
    if (op == "reply" && message.value("value", Json()) == true &&
        message["seq"] != end_seq) {
      printed += kLines;
    }
    if (op == "embedded" && ++restarted == kCycles) {
      REQUIRE(page.Send(CallMessage(1, end_seq, object, "print",
                                    Json::array({"stdout", "end"}))));
    }
    if (op != "output") continue;
    const std::string text = message.value("text", "");
    if (message["stream"] == "host") {
      REQUIRE(text.find(" of output dropped: the page did not read them in "
                        "time") != std::string::npos);
      std::string digits;
      for (size_t i = 4; i < text.size() && text[i] != ' '; ++i) {
        if (text[i] != ',') digits += text[i];
      }
      dropped += std::stoull(digits);
      continue;
    }
    end = text == "end";
    if (!end) ++received;
  }
  CHECK(dropped > 0);
  CHECK(received + dropped == printed);
}

// Copies |from| to |to| as a new file (through a rename, as a build's
// output often lands), executable by all.
void InstallCopy(const std::string& from, const std::string& to) {
  const std::string part = to + ".part";
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    REQUIRE(in);
    out << in.rdbuf();
  }
  REQUIRE(chmod(part.c_str(), 0755) == 0);
  REQUIRE(rename(part.c_str(), to.c_str()) == 0);
}

TEST_CASE("with the module watch an embed restarts when its file changes") {
  WebFolder folder;
  const std::string module = folder.base() + "/watched_module";
  InstallCopy(BinDir() + "/page_object_test_module", module);
  TestServer server(folder.root(), 64, [&](WebServerOptions* options) {
    options->modules.Set("watched", module);
    options->watch_modules = true;
  });
  TestPage page;
  Json embedded = EmbedOne(&page, server, "watched");
  const int first_pid = embedded["pid"].get<int>();
  REQUIRE(page.Send(CallMessage(1, 1, embedded["object"]["object"], "print",
                                Json::array({"stdout", "first"}))));
  CHECK(ReplyAfterOutput(&page, "first")["value"] == true);

  // A rebuild lands: the embed restarts in place, the old module ends
  // without an exit report.
  InstallCopy(BinDir() + "/page_object_test_module", module);
  std::vector<Json> messages = MessagesUntil(&page, "restart");
  REQUIRE(!messages.empty());
  Json restart = messages.back();
  REQUIRE(restart.value("op", "") == "restart");
  for (const Json& message : messages) CHECK(message.value("op", "") != "exit");
  CHECK(restart["embed"] == 1);
  CHECK(restart["pid"] != first_pid);
  CHECK(ProcessGone(first_pid));
  // The new module's object works; the old one's is gone.
  REQUIRE(page.Send(CallMessage(1, 2, restart["object"]["object"], "print",
                                Json::array({"stdout", "second"}))));
  CHECK(ReplyAfterOutput(&page, "second")["value"] == true);

  // A file that cannot start any more: the page hears that the module
  // ended, and the next good build brings it back.
  {
    const std::string part = module + ".part";
    std::ofstream(part) << "not a program\n";
    REQUIRE(chmod(part.c_str(), 0755) == 0);
    REQUIRE(rename(part.c_str(), module.c_str()) == 0);
  }
  Json exit = page.NextOf("exit");
  CHECK(exit["status"].is_null());
  CHECK(exit["message"].get<std::string>().find("its file changed") == 0);
  InstallCopy(BinDir() + "/page_object_test_module", module);
  restart = page.NextOf("restart");
  REQUIRE(page.Send(CallMessage(1, 3, restart["object"]["object"], "print",
                                Json::array({"stderr", "third"}))));
  CHECK(ReplyAfterOutput(&page, "third")["value"] == true);
}

}  // namespace
}  // namespace vesk_host

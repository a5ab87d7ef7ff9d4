// Input through a page socket, as the page library sends it: events and
// focus reach the module and each is answered with whether it was handled,
// bad input is refused with an answer (and a bounded number of errors),
// moves waiting for a busy module share one answer, and a flood is bounded
// by the embed's input queue.
#include <doctest/doctest.h>

#include <chrono>
#include <map>
#include <string>

#include "host/server/embed.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

using namespace web_test;

void AddProxyModule(WebServerOptions* options) {
  options->modules.Set("proxy", BinDir() + "/proxy_test_module");
}

Json EmbedMessage(int embed, const std::string& module, const Json& attributes) {
  return Json{{"op", "embed"},    {"embed", embed},
              {"module", module}, {"attributes", attributes},
              {"width", 32},      {"height", 16}};
}

Json CallMessage(int embed, int seq, const Json& object,
                 const std::string& method, const Json& args) {
  return Json{{"op", "object"},   {"embed", embed},   {"seq", seq},
              {"object", object}, {"action", "call"}, {"name", method},
              {"args", args}};
}

Json InputMessage(int embed, int64_t id, const Json& event) {
  return Json{{"op", "input"}, {"embed", embed}, {"id", id}, {"event", event}};
}

// Connects, says hello and embeds |module|; the module's object.
Json Embed1(TestPage* page, const TestServer& server, const std::string& module,
            const Json& attributes = Json::object()) {
  REQUIRE(page->Connect(server.port(), server.origin()));
  REQUIRE(page->Next()["op"] == "hello");
  REQUIRE(page->Send(EmbedMessage(1, module, attributes)));
  Json embedded = page->NextOf("embedded");
  REQUIRE(embedded.contains("object"));
  return embedded["object"]["object"];
}

// The answer of a call, the input answers that came before it by id, and
// the errors among them.
struct Collected {
  Json reply;
  std::map<int64_t, Json> answers;
  int errors = 0;
};

Collected CollectUntilReply(TestPage* page, int seq) {
  Collected collected;
  for (;;) {
    Json message = page->Next();
    REQUIRE(!message.is_discarded());
    const std::string op = message.value("op", "");
    if (op == "input") {
      int64_t id = message["id"].get<int64_t>();
      CHECK(collected.answers.count(id) == 0);
      collected.answers[id] = message;
    } else if (op == "error") {
      ++collected.errors;
    } else if (op == "reply" && message["seq"] == seq) {
      collected.reply = message;
      return collected;
    }
  }
}

TEST_CASE("input and focus reach the module and each is answered") {
  WebFolder folder;
  TestServer server(folder.root(), 64, AddProxyModule);
  for (const bool handles : {true, false}) {
    CAPTURE(handles);
    TestPage page;
    Json object = Embed1(&page, server, "proxy",
                         handles ? Json{{"input", "handle"}} : Json::object());
    REQUIRE(page.Send(Json{
        {"op", "focus"}, {"embed", 1}, {"id", 1}, {"focused", true}}));
    REQUIRE(page.Send(InputMessage(
        1, 2,
        Json{{"type", "mousedown"}, {"button", 0}, {"clickCount", 1},
             {"x", 17.5}, {"y", 3}, {"modifiers", 64}})));
    REQUIRE(page.Send(
        InputMessage(1, 3, Json{{"type", "keydown"}, {"keyCode", 65}})));
    REQUIRE(page.Send(InputMessage(
        1, 4, Json{{"type", "char"}, {"text", "\xc3\xa9"}})));
    // Input the page sent before a call reaches the module before it.
    REQUIRE(page.Send(CallMessage(1, 1, object, "inputs", Json::array())));
    Collected collected = CollectUntilReply(&page, 1);
    CHECK(collected.reply["value"] == 3);
    CHECK(collected.errors == 0);
    REQUIRE(collected.answers.size() == 4);
    CHECK(collected.answers[1]["handled"] == false);  // focus: no answer
    for (int64_t id : {2, 3, 4}) {
      CAPTURE(id);
      CHECK(collected.answers[id]["embed"] == 1);
      CHECK(collected.answers[id]["handled"] == handles);
      CHECK(!collected.answers[id].contains("refused"));
    }
    REQUIRE(page.Send(CallMessage(1, 2, object, "lastX", Json::array())));
    CHECK(page.NextOf("reply")["value"] == 17);
    REQUIRE(page.Send(CallMessage(1, 3, object, "focused", Json::array())));
    CHECK(page.NextOf("reply")["value"] == 1);
    REQUIRE(page.Send(Json{
        {"op", "focus"}, {"embed", 1}, {"id", 5}, {"focused", false}}));
    REQUIRE(page.Send(CallMessage(1, 4, object, "focused", Json::array())));
    CHECK(CollectUntilReply(&page, 4).reply["value"] == 0);
  }
}

TEST_CASE("bad input is refused with an answer and few errors") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  Json object = Embed1(&page, server, "pages");
  const Json kBad[] = {
      InputMessage(1, 10, Json{{"type", "jump"}}),
      InputMessage(1, 11, Json{{"type", "keydown"}, {"keycode", 65}}),
      InputMessage(1, 12, Json{{"type", "mousedown"}, {"button", 7}}),
      InputMessage(1, 13, Json{{"type", "keyup"}, {"keyCode", 300}}),
      InputMessage(1, 14, Json{{"type", "char"}, {"text", "abcde"}}),
      InputMessage(1, 15, Json{{"type", "char"}, {"text", ""}}),
      InputMessage(1, 16, Json{{"type", "mousemove"}, {"x", 1e300}}),
      InputMessage(1, 17, Json{{"type", "wheel"}, {"modifiers", 1024}}),
      InputMessage(1, 18, Json{{"type", "wheel"}, {"byPage", 1}}),
      InputMessage(1, 19, Json{{"type", "mouseup"}, {"clickCount", 1.5}}),
      InputMessage(1, 20, Json(5)),
      Json{{"op", "input"}, {"embed", 1}, {"id", 21}},
      Json{{"op", "focus"}, {"embed", 1}, {"id", 22}, {"focused", "yes"}},
  };
  // Without an id in 1..2^53-1 there is nothing to answer but an error.
  const Json kNoId[] = {
      InputMessage(1, 0, Json{{"type", "keydown"}}),
      Json{{"op", "input"}, {"embed", 1}, {"id", "3"},
           {"event", Json{{"type", "keydown"}}}},
      InputMessage(1, int64_t{1} << 53, Json{{"type", "keydown"}}),
      Json{{"op", "focus"}, {"embed", 1}, {"focused", true}},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Json& message : kBad) REQUIRE(page.Send(message));
  for (const Json& message : kNoId) REQUIRE(page.Send(message));
  // Input for no embed is an error of the socket's.
  REQUIRE(page.Send(InputMessage(9, 1, Json{{"type", "keydown"}})));
  REQUIRE(page.Send(InputMessage(1, 30, Json{{"type", "keydown"},
                                             {"keyCode", 13}})));
  REQUIRE(page.Send(CallMessage(1, 1, object, "inputs", Json::array())));
  Collected collected = CollectUntilReply(&page, 1);
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  CHECK(collected.reply["value"] == 1);
  CHECK(collected.answers.size() == std::size(kBad) + 1);
  for (const Json& message : kBad) {
    int64_t id = message["id"].get<int64_t>();
    CAPTURE(id);
    REQUIRE(collected.answers.count(id) == 1);
    CHECK(collected.answers[id]["refused"] == true);
    CHECK(collected.answers[id]["handled"] == false);
  }
  CHECK(collected.answers[30]["handled"] == true);
  // The embed's errors: the first, then at most one a second; and the
  // socket's one for the unknown embed.
  CHECK(collected.errors >= 2);
  CHECK(collected.errors <= 2 + static_cast<int>(seconds));
}

TEST_CASE("moves that wait for a busy module share one answer") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  Json object = Embed1(&page, server, "pages");
  // The module asks the page for a value: its thread waits for the answer
  // while the moves come.
  REQUIRE(page.Send(
      CallMessage(1, 1, object, "windowGet", Json::array({"location"}))));
  Json request = page.NextOf("pageRequest");
  constexpr int kMoves = 50;
  for (int id = 1; id <= kMoves; ++id) {
    REQUIRE(page.Send(InputMessage(
        1, id, Json{{"type", "mousemove"}, {"x", id}, {"y", 1}})));
  }
  // Past the queue's bound the keys find no room: the oldest waiting move
  // makes room once, then keys are refused.
  constexpr int kFirstKey = 1000;
  constexpr int kKeys = static_cast<int>(InputQueue::kDefaultCapacity) + 40;
  for (int id = kFirstKey; id < kFirstKey + kKeys; ++id) {
    REQUIRE(page.Send(
        InputMessage(1, id, Json{{"type", "keydown"}, {"keyCode", 66}})));
  }
  REQUIRE(page.Send(CallMessage(1, 2, object, "inputs", Json::array())));
  // The refusals come while the module is busy.
  int refused = 0;
  std::map<int64_t, Json> answers;
  while (refused < kKeys - static_cast<int>(InputQueue::kDefaultCapacity)) {
    Json message = page.NextOf("input");
    REQUIRE(!message.is_discarded());
    CHECK(message["refused"] == true);
    ++refused;
    answers[message["id"].get<int64_t>()] = message;
  }
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"value", "http://page/"}}));
  CHECK(page.NextOf("reply")["value"] == "http://page/");
  Collected collected = CollectUntilReply(&page, 2);
  CHECK(collected.reply["value"] ==
        static_cast<int>(InputQueue::kDefaultCapacity));
  for (auto& entry : collected.answers) answers.insert(entry);
  // One answer for the 50 moves (dropped for room), one for each key.
  REQUIRE(answers.count(kMoves) == 1);
  CHECK(answers[kMoves]["firstId"] == 1);
  CHECK(answers[kMoves]["dropped"] == true);
  CHECK(answers[kMoves]["handled"] == false);
  CHECK(answers.size() == 1 + kKeys);
  int handled = 0;
  for (int id = kFirstKey; id < kFirstKey + kKeys; ++id) {
    CAPTURE(id);
    REQUIRE(answers.count(id) == 1);
    if (answers[id]["handled"] == true) ++handled;
  }
  CHECK(handled == static_cast<int>(InputQueue::kDefaultCapacity));

  // With room, moves coalesce and are delivered: one answer, handled.
  REQUIRE(page.Send(
      CallMessage(1, 3, object, "windowGet", Json::array({"location"}))));
  request = page.NextOf("pageRequest");
  for (int id = 2001; id <= 2010; ++id) {
    REQUIRE(page.Send(InputMessage(
        1, id, Json{{"type", "mousemove"}, {"x", id}, {"y", 1}})));
  }
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"value", nullptr}}));
  REQUIRE(page.Send(CallMessage(1, 4, object, "inputs", Json::array())));
  collected = CollectUntilReply(&page, 4);
  REQUIRE(collected.answers.size() == 1);
  CHECK(collected.answers[2010]["firstId"] == 2001);
  CHECK(collected.answers[2010]["handled"] == true);
  CHECK(collected.reply["value"] ==
        static_cast<int>(InputQueue::kDefaultCapacity) + 1);
}

}  // namespace
}  // namespace vesk_host

// The web host through its sockets, as a page uses it: static files and
// what it refuses, the page socket's handshake and limits, embeds of the
// real particle module with calls, frames and acks, page objects, module
// ends, and pages that go away in the middle of a call.
#include <doctest/doctest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "host/audio/audio_config.h"
#include "host/base/limits.h"
#include "host/protocol/frame_record.h"
#include "host/server/page_socket.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

using namespace web_test;

// The folder has two levels: base() holds secret.txt, and root(), which is base() plus "/web", is
// what the server gets. Whatever leads back to secret.txt has therefore left the served folder,
// whether by dots in the path or by a link on disk.
TEST_CASE("the web folder's files are served and nothing outside it") {
  WebFolder folder;
  folder.Write("secret.txt", "secret");
  // The directory has to be there before page.js is written into it, and the checks below also ask
  // for it by its bare name, which is a 404 and not a listing.
  REQUIRE(mkdir((folder.root() + "/sub").c_str(), 0700) == 0);
  folder.Write("web/sub/page.js", "let x = 1;");
  REQUIRE(symlink((folder.base() + "/secret.txt").c_str(),
                  (folder.root() + "/link.txt").c_str()) == 0);
  // This link points at a directory, so /up/secret.txt has no dots and its last part is an
  // ordinary file. Checking the text of the path, or just the last part for a link, would let it
  // through.
  REQUIRE(symlink(folder.base().c_str(), (folder.root() + "/up").c_str()) == 0);
  TestServer server(folder.root());

  HttpResult index = Get(server.port(), "/");
  CHECK(index.status == 200);
  // The test never writes an index page; WebFolder brings this one, and "/" is answered with it.
  CHECK(index.body == "<p>index</p>");
  HttpResult script = Get(server.port(), "/sub/page.js?v=1");
  CHECK(script.status == 200);
  CHECK(script.body == "let x = 1;");
  // %70 is "p", so this names the same page.js. It shows that escapes are decoded before the file
  // is looked up, which is why the encoded dots and slashes below must be refused after decoding.
  CHECK(Get(server.port(), "/sub/%70age.js").status == 200);

  const struct {
    const char* target;
    // Two kinds of refusal: 404 for a target that decodes to a path but names no file that may be
    // served, 400 for one that is no usable path at all, such as a bad escape (%zz), an encoded
    // NUL, an absolute URL or "*".
    int status;
  } kRefused[] = {
      {"/../secret.txt", 404},
      {"/sub/../../secret.txt", 404},
      {"/%2e%2e/secret.txt", 404},
      {"/%2E%2E%2fsecret.txt", 404},
      {"/sub%2f..%2f..%2fsecret.txt", 404},
      {"/.%2e/secret.txt", 404},
      {"/link.txt", 404},
      {"/up/secret.txt", 404},
      {"/sub", 404},
      {"/missing.html", 404},
      {"//etc/passwd", 404},
      {"/index.html%00.txt", 400},
      {"/%zz", 400},
      {"http://127.0.0.1/etc/passwd", 400},
      {"*", 400},
  };
  for (const auto& item : kRefused) {
    CAPTURE(item.target);
    HttpResult result = Get(server.port(), item.target);
    CHECK(result.status == item.status);
    // The file's content is the word looked for, and the word is also in several of the targets,
    // so an error page that echoed the requested path would fail here too.
    CHECK(result.body.find("secret") == std::string::npos);
  }
}

// Both folders get an index page with different text, and the site gets a file whose name starts
// like the library's, so each answer shows which folder it was read from.
TEST_CASE("the page library comes from the host's own copy, not the web root") {
  WebFolder site;  // a web root without the page library
  site.Write("web/vesk-old.txt", "site");
  WebFolder library;
  library.Write("web/vesk.js", "// the library");
  library.Write("web/vesk-frames.js", "// frames");
  library.Write("web/index.html", "<p>library index</p>");
  // The second argument is the limit on embeds for the whole server, and the function changes the
  // options of this server, here to give it a library folder apart from the web folder.
  TestServer server(site.root(), 64, [&](WebServerOptions* options) {
    options->library_root = library.root();
  });

  const struct {
    const char* target;
    int status;
    const char* body;
  } kCases[] = {
      {"/vesk.js", 200, "// the library"},
      {"/vesk.js?v=2", 200, "// the library"},
      {"/vesk-frames.js", 200, "// frames"},
      {"/vesk-objects.js", 404, ""},  // the library's files only
      {"/", 200, "<p>index</p>"},      // everything else from the web root
      {"/vesk-old.txt", 200, "site"},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.target);
    HttpResult result = Get(server.port(), item.target);
    CHECK(result.status == item.status);
    // The empty body in the 404 row is a filler and is not compared; the text of an error page is
    // left open.
    if (item.status == 200) CHECK(result.body == item.body);
  }

  // A web root's own vesk.js is not what the host serves.
  site.Write("web/vesk.js", "// a stale copy");
  // The stale copy is written while the server runs, and the same path was already served above.
  // The answer must stay the library's even now that both folders have a file of that name.
  CHECK(Get(server.port(), "/vesk.js").body == "// the library");
}

// Each origin differs from the server's own in one way that matters: another host, another port,
// the opaque "null", https instead of http, or nothing at all. The loop makes a new TestPage for
// each, so no attempt depends on the one before.
TEST_CASE("a page socket from another origin is refused") {
  WebFolder folder;
  TestServer server(folder.root());
  for (const std::string& origin :
       {std::string("http://evil.example"), std::string("http://127.0.0.1:1"),
        std::string("null"),
        std::string("https://127.0.0.1:") + std::to_string(server.port()),
        std::string()}) {
    CAPTURE(origin);
    TestPage page;
    CHECK_FALSE(page.Connect(server.port(), origin));
  }
  TestPage own;
  REQUIRE(own.Connect(server.port(), server.origin()));
  Json hello = own.Next();
  CHECK(hello["op"] == "hello");
  // rfind with position 0 can match only at the start, so this asks whether the address begins
  // with /vesk/frames/; the rest is the token of this page's stream.
  CHECK(hello["frames"].get<std::string>().rfind("/vesk/frames/", 0) == 0);
  CHECK(hello["modules"].size() >= 2);
  // The limits the page library keeps to are the ones the host enforces.
  const Json& limits = hello["limits"];
  CHECK(limits["messageBytes"] == PageSocket::kMaxMessageBytes);
  CHECK(limits["embedsPerSocket"] == PageSocket::kMaxEmbeds);
  CHECK(limits["frameSide"] == kMaxImageDimension);
  // A pixel takes 4 bytes, so a frame with this many pixels fills the module memory limit exactly.
  CHECK(limits["framePixels"] == kMaxModuleMemoryBytes / 4);
  CHECK(limits["framesAhead"] == kMaxFramesAhead);
  CHECK(limits["audioFrames"] == kMaxAudioFrameCount);
  TestPage localhost;
  // The same server answers to localhost as well as to the address in server.origin(), so a page
  // opened under either name can connect.
  CHECK(localhost.Connect(server.port(),
                          "http://localhost:" + std::to_string(server.port())));
}

// All the bad messages go over one socket, so each "error" answer also proves that the message
// before it left the connection open.
TEST_CASE("malformed and oversized page messages are refused") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"),
        std::string("{\"op\":5}"), std::string("{\"op\":\"fly\"}"),
        std::string("{\"op\":\"view\",\"embed\":9,\"width\":1,\"height\":1}"),
        // Nesting as deep as the size limit allows.
        "{\"op\":\"view\",\"embed\":9,\"x\":" + std::string(400000, '[') +
            std::string(400000, ']') + "}"}) {
    // The nested message is over 800,000 characters long; its first 60 are enough to recognise a
    // failing case.
    CAPTURE(text.substr(0, 60));
    REQUIRE(page.SendText(text));
    CHECK(page.Next()["op"] == "error");
  }
  // Over the size limit the host closes the socket.
  REQUIRE(page.SendText(std::string(PageSocket::kMaxMessageBytes + 1, ' ')));
  // One byte over the limit is enough. No answer comes, and the client shows the closed socket as
  // a discarded JSON value, which is different from a message that holds null.
  CHECK(page.Next().is_discarded());
}

// Follows one embed through its whole life. The value paint returns tells whether its flush went
// out: 1.0 means a new frame was sent, 0.0 that the last one is still waiting for the page's ack.
TEST_CASE("a page embeds the particle module, calls it and gets frames") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  Json hello = page.Next();
  REQUIRE(hello["op"] == "hello");
  TestFrames frames;
  REQUIRE(frames.Open(server.port(), hello["frames"].get<std::string>()) ==
          200);
  // Only one stream per page; unknown tokens find nothing.
  TestFrames second;
  // The first stream is still open here, which is what makes the token unavailable. The exact
  // status is left open, unlike the 404 for a token that belongs to no page.
  CHECK(second.Open(server.port(), hello["frames"].get<std::string>()) != 200);
  TestFrames unknown;
  CHECK(unknown.Open(server.port(), "/vesk/frames/0123") == 404);

  REQUIRE(page.Send(EmbedMessage(5, "particle", 64, 48)));
  Json embedded = page.NextOf("embedded");
  REQUIRE(embedded["embed"] == 5);
  REQUIRE(embedded["object"].contains("object"));
  int module_pid = embedded["pid"].get<int>();
  CHECK(module_pid > 0);
  // The handle of the module's scriptable object; every call below has to name it.
  Json object = embedded["object"]["object"];

  REQUIRE(page.Send(CallMessage(5, 1, object, "init", Json::array({200}))));
  Json init = page.NextOf("reply");
  CHECK(init["seq"] == 1);
  CHECK(init["value"] == true);

  Json paint_args = Json::array({32.0, 24.5, 1.0, false, true});
  REQUIRE(page.Send(CallMessage(5, 2, object, "paint", paint_args)));
  Json paint = page.NextOf("reply");
  CHECK(paint["seq"] == 2);
  CHECK(paint["value"] == 1.0);

  FrameRecord record;
  REQUIRE(frames.Read(&record));
  CHECK(record.magic == kFrameRecordMagic);
  CHECK(record.embed == 5);
  CHECK(record.seq == 1);
  CHECK(record.width == 64);
  CHECK(record.height == 48);
  // 64 x 48 pixels of 4 bytes make 12288 bytes, with no padding between rows.
  CHECK(record.byte_count == 64u * 48u * 4u);

  // Until the page has drawn the frame, its flush does not complete.
  REQUIRE(page.Send(CallMessage(5, 3, object, "paint", paint_args)));
  // A paint that returns 0.0 uses up no frame number: the next one that succeeds sends frame 2,
  // not 3. Frame seqs and call seqs are counted apart.
  CHECK(page.NextOf("reply")["value"] == 0.0);
  REQUIRE(page.Send(Json{{"op", "drawn"}, {"embed", 5}, {"seq", 1}}));
  REQUIRE(page.Send(CallMessage(5, 4, object, "paint", paint_args)));
  CHECK(page.NextOf("reply")["value"] == 1.0);
  REQUIRE(frames.Read(&record));
  CHECK(record.seq == 2);

  // The page beginning to read the frame releases its flush as well, but
  // the ack of an older frame does not.
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 5}, {"seq", 1}}));
  REQUIRE(page.Send(CallMessage(5, 30, object, "paint", paint_args)));
  // Frame 2 is the latest, so the repeated ack of frame 1 changes nothing and the flush stays
  // held.
  CHECK(page.NextOf("reply")["value"] == 0.0);
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 5}, {"seq", 2}}));
  REQUIRE(page.Send(CallMessage(5, 31, object, "paint", paint_args)));
  CHECK(page.NextOf("reply")["value"] == 1.0);
  REQUIRE(frames.Read(&record));
  CHECK(record.seq == 3);
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 5}}));
  CHECK(page.NextOf("error")["message"] == "receiving needs a frame seq");

  // A new view size gives frames of that size.
  REQUIRE(page.Send(Json{{"op", "drawn"}, {"embed", 5}, {"seq", 3}}));
  REQUIRE(page.Send(
      Json{{"op", "view"}, {"embed", 5}, {"width", 32}, {"height", 16}}));
  REQUIRE(page.Send(CallMessage(5, 40, object, "paint", paint_args)));
  CHECK(page.NextOf("reply")["value"] == 1.0);
  REQUIRE(frames.Read(&record));
  CHECK(record.seq == 4);
  CHECK(record.width == 32);
  CHECK(record.height == 16);
  CHECK(record.pixels.size() == 32u * 16u * 4u);

  // Other actions and bad requests get their answers.
  Json has{
      {"op", "object"},        {"embed", 5},     {"seq", 5}, {"object", object},
      {"action", "hasMethod"}, {"name", "paint"}};
  REQUIRE(page.Send(has));
  CHECK(page.NextOf("reply")["value"] == true);
  // Neither this object nor the one passed as an argument below was ever handed to the page.
  // Made-up handles make the call fail, and the embed carries on.
  REQUIRE(page.Send(CallMessage(5, 6, "999", "paint", paint_args)));
  CHECK(page.NextOf("reply").contains("failure"));
  REQUIRE(page.Send(CallMessage(5, 7, object, "init",
                                Json::array({Json{{"object", "12345"}}}))));
  CHECK(page.NextOf("reply").contains("failure"));
  REQUIRE(page.Send(CallMessage(6, 8, object, "init", Json::array({1}))));
  // A call to an unknown embed is answered as a reply with a failure, so the page can match it to
  // its seq; a view message for an unknown embed gets an "error" instead.
  CHECK(page.NextOf("reply")["failure"] == "no such embed");

  // close ends the module and says how.
  REQUIRE(page.Send(Json{{"op", "close"}, {"embed", 5}}));
  Json exit = page.NextOf("exit");
  CHECK(exit["status"] == 0);
  CHECK(exit["signal"].is_null());
  // The exit message alone does not prove that the process has ended, so the pid from the embedded
  // message is checked as well.
  CHECK(ProcessGone(module_pid));
}

// With framesAhead 1 a paint succeeds while the latest frame is at most one past the latest acked
// one. After frames 1 and 2 with no ack the distance is 2, so the third paint returns 0.0.
TEST_CASE("a page one frame ahead lets the module compute while two travel") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  Json hello = page.Next();
  TestFrames frames;
  REQUIRE(frames.Open(server.port(), hello["frames"].get<std::string>()) ==
          200);
  Json message = EmbedMessage(3, "particle", 16, 8);
  message["framesAhead"] = 1;
  REQUIRE(page.Send(message));
  Json object = page.NextOf("embedded")["object"]["object"];
  REQUIRE(page.Send(CallMessage(3, 1, object, "init", Json::array({50}))));
  CHECK(page.NextOf("reply")["value"] == true);

  Json paint_args = Json::array({8.0, 4.0, 1.0, false, true});
  // Starts clear of seq 1, which init used, and goes up with every call, so each reply can be
  // matched to its own paint.
  int seq = 10;
  auto paint = [&]() {
    REQUIRE(page.Send(CallMessage(3, seq, object, "paint", paint_args)));
    Json reply = page.NextOf("reply");
    CHECK(reply["seq"] == seq);
    ++seq;
    return reply["value"];
  };
  // Frame 1 needs no ack before frame 2; frame 2 waits for frame 1's.
  CHECK(paint() == 1.0);
  CHECK(paint() == 1.0);
  CHECK(paint() == 0.0);
  // Acks of frames not presented yet, or going back, release nothing.
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 3}, {"seq", 7}}));
  // The latest frame is 2. Were the ack of frame 7 believed, it would release this paint and the
  // next several too.
  CHECK(paint() == 0.0);
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 3}, {"seq", 1}}));
  // Sends frame 3: with frame 1 acked and frame 2 the latest, the distance is 1. The paint after
  // it finds a distance of 2 and is held.
  CHECK(paint() == 1.0);
  CHECK(paint() == 0.0);
  REQUIRE(page.Send(Json{{"op", "drawn"}, {"embed", 3}, {"seq", 1}}));
  CHECK(paint() == 0.0);
  // Taking in the latest frame at once lets the module run one ahead again.
  REQUIRE(page.Send(Json{{"op", "receiving"}, {"embed", 3}, {"seq", 3}}));
  // The ack of frame 3 covers frame 2 as well, so the distance drops to 0 and two paints go
  // through, frames 4 and 5.
  CHECK(paint() == 1.0);
  CHECK(paint() == 1.0);
  CHECK(paint() == 0.0);
  // A display-paced page acks on presentation, with the same effect.
  REQUIRE(page.Send(Json{{"op", "presented"}, {"embed", 3}, {"seq", 4}}));
  // Frame 5 is the latest and 4 is acked, which leaves room for one more, frame 6.
  CHECK(paint() == 1.0);
  CHECK(paint() == 0.0);
  REQUIRE(page.Send(Json{{"op", "presented"}, {"embed", 3}}));
  CHECK(page.NextOf("error")["message"] == "presented needs a frame seq");
  // Every frame arrives, in order.
  FrameRecord record;
  // Six paints returned 1.0 above, and exactly those have frames. None was read until now, so the
  // acks alone, not the reading of the stream, decided when a paint could go out.
  for (uint32_t expected = 1; expected <= 6; ++expected) {
    REQUIRE(frames.Read(&record));
    CHECK(record.embed == 3);
    CHECK(record.seq == expected);
  }
}

TEST_CASE("embeds of unknown modules fail and the page goes on") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  const Json kBad[] = {
      EmbedMessage(1, "nonesuch", 10, 10),
      EmbedMessage(2, "../particle_module", 10, 10),
      EmbedMessage(3, "missing", 10, 10),
      EmbedMessage(4, "particle", 16385, 10),
      Json{{"op", "embed"},
           {"embed", 5},
           {"module", "particle"},
           {"attributes", Json{{"a", 1}}},
           {"width", 1},
           {"height", 1}},
  };
  // Fields that must hold a valid value: the page address the module's loads
  // would resolve against (only an http URL on the page's own origin) and
  // how far the module may run ahead of the page (0 or 1 frames). The
  // refusal names the field.
  const std::vector<std::pair<std::string, Json>> kBadFields = {
      {"pageUrl", "http://example.com/page.html"},
      {"pageUrl", "https://127.0.0.1/"},
      {"pageUrl", "page.html"},
      {"pageUrl", 5},
      {"pageUrl", server.origin() + "x/page.html"},
      {"pageUrl", "file:///etc/passwd"},
      {"framesAhead", 2},
      {"framesAhead", -1},
      {"framesAhead", "1"},
      {"framesAhead", 0.5},
  };
  // Ids from 10 up keep clear of those in kBad and of 7 below, so no refusal can come from an id
  // already in use.
  int embed_id = 10;
  for (const auto& [field, value] : kBadFields) {
    CAPTURE(field);
    CAPTURE(value.dump());
    Json message = EmbedMessage(embed_id, "particle", 1, 1);
    message[field] = value;
    REQUIRE(page.Send(message));
    Json failed = page.NextOf("embedFailed");
    CHECK(failed["embed"] == embed_id);
    // Without the name in the message, a refusal for some other reason would pass unnoticed.
    CHECK(failed["message"].get<std::string>().find(field) !=
          std::string::npos);
    ++embed_id;
  }
  for (const Json& message : kBad) {
    CAPTURE(message.dump());
    REQUIRE(page.Send(message));
    Json failed = page.NextOf("embedFailed");
    CHECK(failed["embed"] == message["embed"]);
    CHECK_FALSE(failed["message"].get<std::string>().empty());
  }
#if defined(VESK_HOST_TEST_I386)
  const char* const kWorking = "particle_i386";
#else
  const char* const kWorking = "particle";
#endif
  Json working = EmbedMessage(7, kWorking, 8, 8);
  // A path and a query after the server's own origin are fine, the counterpart to the refused
  // addresses above.
  working["pageUrl"] = server.origin() + "/dir/page.html?x=1";
  REQUIRE(page.Send(working));
  CHECK(page.NextOf("embedded")["embed"] == 7);
  REQUIRE(page.Send(EmbedMessage(7, "particle", 8, 8)));
  // The embed opened just before still runs under id 7, and a second request for the id is
  // refused, not taken as a replacement.
  CHECK(page.NextOf("embedFailed")["message"] == "embed id in use");
}

TEST_CASE("the server runs a bounded number of embeds for all pages") {
  WebFolder folder;
  // Two embeds for the whole server, few enough for one page to use up.
  TestServer server(folder.root(), 2);
  auto open_page = [&](TestPage* page) {
    REQUIRE(page->Connect(server.port(), server.origin()));
    REQUIRE(page->Next()["op"] == "hello");
  };
  // Held by pointer so that the page can be destroyed in the middle of the test, while the second
  // one stays connected.
  std::unique_ptr<TestPage> first(new TestPage);
  open_page(first.get());
  for (int embed : {1, 2}) {
    REQUIRE(first->Send(EmbedMessage(embed, "particle", 4, 4)));
    REQUIRE(first->NextOf("embedded")["embed"] == embed);
  }
  TestPage second;
  open_page(&second);
  // Id 1 is also in use on the first page, yet the refusal is about the number of embeds: ids
  // belong to a page, the limit to the server.
  REQUIRE(second.Send(EmbedMessage(1, "particle", 4, 4)));
  CHECK(second.NextOf("embedFailed")["message"].get<std::string>().find(
            "too many") != std::string::npos);
  // Once the first page is gone (and its modules with it) there is room.
  first->Close();
  first.reset();
  bool embedded = false;
  // Room appears some time after the page closes, since its modules must end first, so the test
  // keeps asking: up to 398 tries 50 ms apart, about 20 seconds. Each try takes a new id.
  for (int attempt = 2; attempt < 400 && !embedded; ++attempt) {
    REQUIRE(second.Send(EmbedMessage(attempt, "particle", 4, 4)));
    // Takes whichever message comes next, because either answer is possible here.
    Json answer = second.Next();
    embedded = answer["op"] == "embedded";
    if (!embedded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  CHECK(embedded);
}

// Calls nest here: the page's call stays open while the module asks the page for something, and
// its reply comes only after the page has answered. The pageReply must carry the seq of the
// pageRequest, which is separate from that of the call.
TEST_CASE("the module reaches page objects through the page") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  REQUIRE(page.Send(EmbedMessage(1, "pages", 0, 0)));
  Json embedded = page.NextOf("embedded");
  Json object = embedded["object"]["object"];

  REQUIRE(page.Send(
      CallMessage(1, 1, object, "windowGet", Json::array({"location"}))));
  Json request = page.NextOf("pageRequest");
  // The page's window has the id 1; other page objects go by the id the page itself gives them,
  // such as 4 below.
  CHECK(request["object"] == 1);
  CHECK(request["action"] == "get");
  CHECK(request["name"] == "location");
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"value", "http://page/"}}));
  CHECK(page.NextOf("reply")["value"] == "http://page/");

  // A page object handed over in a value can be called; one never handed
  // over cannot.
  Json page_object{{"pageObject", 4}};
  REQUIRE(page.Send(CallMessage(1, 2, object, "callOn",
                                Json::array({page_object, "twice", 21}))));
  request = page.NextOf("pageRequest");
  CHECK(request["object"] == 4);
  CHECK(request["action"] == "call");
  CHECK(request["name"] == "twice");
  CHECK(request["args"] == Json::array({21}));
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"value", 42}}));
  CHECK(page.NextOf("reply")["value"] == 42);

  // An exception from the page comes back to the module as one; this
  // module then answers undefined.
  REQUIRE(
      page.Send(CallMessage(1, 3, object, "windowGet", Json::array({"boom"}))));
  request = page.NextOf("pageRequest");
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"exception", "no boom here"}}));
  // JSON has no undefined, so it travels as this object, apart from a plain null, which the last
  // call of this test sends.
  CHECK(page.NextOf("reply")["value"] == Json{{"undefined", true}});

  // The module exits: the page hears how, and restart brings it back.
  REQUIRE(page.Send(CallMessage(1, 4, object, "exit", Json::array({3}))));
  // The call that makes the module exit can never return a value, so it is answered with a failure
  // before the exit message arrives.
  Json failed = page.NextOf("reply");
  CHECK(failed.contains("failure"));
  Json exit = page.NextOf("exit");
  CHECK(exit["status"] == 3);
  CHECK(exit["message"] == "module exited with status 3");
  REQUIRE(page.Send(Json{{"op", "restart"}, {"embed", 1}}));
  embedded = page.NextOf("embedded");
  // The restarted module has a new object, so the handle is taken again from the second embedded
  // message.
  object = embedded["object"]["object"];
  REQUIRE(
      page.Send(CallMessage(1, 5, object, "windowGet", Json::array({"x"}))));
  request = page.NextOf("pageRequest");
  REQUIRE(page.Send(Json{{"op", "pageReply"},
                         {"embed", 1},
                         {"seq", request["seq"]},
                         {"value", nullptr}}));
  CHECK(page.NextOf("reply")["value"].is_null());
}

TEST_CASE("a page that goes away in the middle of a call leaves no module") {
  WebFolder folder;
  TestServer server(folder.root());
  // With windowGet the module is waiting for the page when the socket closes; with spin the page
  // leaves straight after sending the call, without waiting for any message.
  for (const char* method : {"windowGet", "spin"}) {
    CAPTURE(method);
    // Declared outside the block so that the pid outlives the page and can be checked once the
    // page is gone.
    int module_pid = 0;
    {
      TestPage page;
      REQUIRE(page.Connect(server.port(), server.origin()));
      REQUIRE(page.Next()["op"] == "hello");
      REQUIRE(page.Send(EmbedMessage(1, "pages", 0, 0)));
      Json embedded = page.NextOf("embedded");
      module_pid = embedded["pid"].get<int>();
      REQUIRE(page.Send(CallMessage(1, 1, embedded["object"]["object"], method,
                                    Json::array({"x"}))));
      if (std::string(method) == "windowGet") {
        // The host waits for the page's answer, which never comes.
        REQUIRE(page.NextOf("pageRequest")["action"] == "get");
      }
      page.Close();
    }
    CHECK(ProcessGone(module_pid));
  }
  // The server still serves.
  CHECK(Get(server.port(), "/").status == 200);
}

}  // namespace
}  // namespace vesk_host

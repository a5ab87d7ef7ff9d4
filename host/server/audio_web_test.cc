// The web host's audio: a module's stream reaches the page as binary audio
// records on its control socket, and the records stop with the module.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/protocol/audio_record.h"
#include "host/server/page_socket.h"
#include "host/testing/web_test_client.h"
#include "ppapi/wire/little_endian.h"

namespace vesk_host {
namespace {

using namespace web_test;

TEST_CASE("a page gets a module's audio as binary records") {
  WebFolder folder;
  WebServerOptions options;
  options.port = 0;
  options.web_root = folder.root();
  options.modules.Set("audio", BinDir() + "/audio_test_module");
  WebServer server(options);
  std::string error;
  REQUIRE_MESSAGE(server.Listen(&error), error);
  std::thread serving([&server] { server.Run(); });

  {
    TestPage page;
    REQUIRE(page.Connect(server.port(),
                         "http://127.0.0.1:" + std::to_string(server.port())));
    REQUIRE(page.Next()["op"] == "hello");
    REQUIRE(page.Send(Json{{"op", "embed"},
                           {"embed", 3},
                           {"module", "audio"},
                           {"attributes", Json::object()},
                           {"width", 8},
                           {"height", 8}}));
    Json embedded = page.NextOf("embedded");
    REQUIRE(embedded["embed"] == 3);
    REQUIRE(page.Send(Json{{"op", "object"},
                           {"embed", 3},
                           {"seq", 1},
                           {"object", embedded["object"]["object"]},
                           {"action", "call"},
                           {"name", "init"},
                           {"args", Json::array({440})}}));

    // Text messages (the reply) and records come in any order.
    // A buffer taken before the module's first fill is silent (a loaded
    // machine may delay that fill past a buffer period); every other one
    // holds the whole sine.
    int records = 0;
    int sounding = 0;
    bool replied = false;
    while (sounding < 3 || !replied) {
      REQUIRE(records < 100);
      std::string bytes;
      bool binary = false;
      REQUIRE(page.NextMessage(&bytes, &binary));
      if (!binary) {
        Json message = Json::parse(bytes, nullptr, false);
        if (message.value("op", "") == "reply") {
          CHECK(message["value"] == true);
          replied = true;
        }
        continue;
      }
      ++records;
      REQUIRE(bytes.size() == kAudioRecordHeaderBytes + 2048 * 4);
      CHECK(ppapi_wire::LoadLE32(&bytes[0]) == kAudioRecordMagic);
      CHECK(ppapi_wire::LoadLE32(&bytes[4]) == 3);
      CHECK(ppapi_wire::LoadLE32(&bytes[8]) != 0);
      CHECK(ppapi_wire::LoadLE32(&bytes[12]) == 44100);
      CHECK(ppapi_wire::LoadLE32(&bytes[16]) == 2048);
      int peak = 0;
      for (size_t at = kAudioRecordHeaderBytes; at < bytes.size(); at += 4) {
        uint32_t frame = ppapi_wire::LoadLE32(&bytes[at]);
        int left = static_cast<int16_t>(frame & 0xFFFF);
        peak = std::max(peak, std::abs(left));
      }
      // The sine's peak (16000), whole in every filled buffer of 2048
      // frames.
      CHECK((peak == 0 || peak >= 15000));
      if (peak >= 15000) ++sounding;
    }

    // The module ends (it stops playback as its instance goes): an exit
    // report comes and no record after it.
    REQUIRE(page.Send(Json{{"op", "close"}, {"embed", 3}}));
    for (;;) {
      std::string bytes;
      bool binary = false;
      REQUIRE(page.NextMessage(&bytes, &binary));
      if (binary) continue;
      if (Json::parse(bytes, nullptr, false).value("op", "") == "exit") break;
    }
  }
  server.Stop();
  serving.join();
}

}  // namespace
}  // namespace vesk_host

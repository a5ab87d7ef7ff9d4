// Checks a project written by the installed vesk-new-module and built
// against the installed kit, in both flavours: the frames the installed
// vesk-host wrote in headless runs of the project's page script show the
// module's gradient, and a web server with the project folder as its web
// root serves the project's page, /vesk.js from the installation's own copy
// of the page library (the project holds none), and embeds the module,
// whose object answers.
//
// Run by the kit test (cmake/run_kit_test.cmake), which sets
// VESK_NEW_MODULE_DIR to the project (modules in build/NAME and
// build/NAME_i386, the frames in out-NAME[_i386]/NAME.png),
// VESK_NEW_MODULE_NAME to NAME and VESK_PREFIX to the installation.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <string>

#include "host/app/install_layout.h"
#include "host/headless/png_writer.h"
#include "host/testing/read_file_test_support.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

// The project the kit test made: its folder, the module's name and the
// installation it was made with.
struct Project {
  std::string dir;
  std::string name;
  std::string prefix;
  Project() {
    const char* dir_setting = getenv("VESK_NEW_MODULE_DIR");
    const char* name_setting = getenv("VESK_NEW_MODULE_NAME");
    const char* prefix_setting = getenv("VESK_PREFIX");
    const bool given = dir_setting != nullptr && name_setting != nullptr &&
                       prefix_setting != nullptr;
    REQUIRE_MESSAGE(given,
                    "VESK_NEW_MODULE_DIR, VESK_NEW_MODULE_NAME and "
                    "VESK_PREFIX name the project and the installation");
    dir = dir_setting;
    name = name_setting;
    prefix = prefix_setting;
  }
};

// The template's picture of colour |rgb| at row |y| of |height|: each
// channel scaled by (y + 1) / height, opaque.
uint32_t GradientPixel(uint32_t rgb, uint32_t y, uint32_t height) {
  uint32_t pixel = 0xff000000;
  for (int shift = 0; shift <= 16; shift += 8) {
    pixel |= ((rgb >> shift) & 0xff) * (y + 1) / height << shift;
  }
  return pixel;
}

TEST_CASE("the headless runs show the colour the page script set") {
  const Project project;
  const std::string& dir = project.dir;
  const std::string& name = project.name;
  for (const std::string& flavour : {name, name + "_i386"}) {
    CAPTURE(flavour);
    Frame frame;
    std::string error;
    REQUIRE_MESSAGE(
        ReadPng(dir + "/out-" + flavour + "/" + name + ".png", &frame, &error),
        error);
    REQUIRE(frame.size.width == 320);
    REQUIRE(frame.size.height == 200);
    REQUIRE(frame.pixels.size() == 320u * 200u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 200; ++y) {
      for (uint32_t x = 0; x < 320; ++x) {
        wrong += frame.pixels[y * 320 + x] != GradientPixel(0xff8000, y, 200);
      }
    }
    CHECK(wrong == 0);
  }
}

TEST_CASE("the project's folder serves its page and embeds the module") {
  using namespace web_test;
  const Project project;
  const std::string& dir = project.dir;
  const std::string& name = project.name;
  // The page library the installed vesk-host serves: the web folder of its
  // installation, found as the host finds it.
  const std::string library = WebRootBeside(project.prefix + "/bin", "");
  REQUIRE_MESSAGE(!library.empty(), "the installation has no web folder");
  TestServer server(dir, 4, [&](WebServerOptions* options) {
    options->modules.Set(name, dir + "/build/" + name);
    options->library_root = library;
  });
  HttpResult page = Get(server.port(), "/" + name + ".html");
  CHECK(page.status == 200);
  CHECK(page.body.find("<script src=\"/vesk.js\">") != std::string::npos);
  CHECK(page.body.find("Vesk.embed(") != std::string::npos);
  HttpResult script = Get(server.port(), "/vesk.js");
  CHECK(script.status == 200);
  CHECK(!script.body.empty());
  CHECK(script.body == file_test::ReadFile(library + "/vesk.js"));

  TestPage socket;
  REQUIRE(socket.Connect(server.port(), server.origin()));
  REQUIRE(socket.Next()["op"] == "hello");
  REQUIRE(socket.Send(Json{{"op", "embed"},
                           {"embed", 1},
                           {"module", name},
                           {"width", 24},
                           {"height", 16}}));
  Json embedded = socket.NextOf("embedded");
  REQUIRE(embedded["embed"] == 1);
  REQUIRE(socket.Send(Json{{"op", "object"},
                           {"embed", 1},
                           {"seq", 1},
                           {"object", embedded["object"]["object"]},
                           {"action", "call"},
                           {"name", "describe"},
                           {"args", Json::array()}}));
  Json reply = socket.NextOf("reply");
  CHECK(reply["seq"] == 1);
  CHECK(reply["value"] == name + " 24x16");
  socket.Close();
}

}  // namespace
}  // namespace vesk_host

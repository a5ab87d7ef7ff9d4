// Tests of PNG output: a frame survives a write and a read back.
#include "host/png_writer.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <unistd.h>

namespace vesk_host {
namespace {

// Writes a small frame with WritePng, reads it back with ReadPng and compares size and pixels,
// then checks the errors for an empty frame and an unwritable path. The pixel 0x80402010 tests the
// rounding: 64 at alpha 128 is about 127.5 un-premultiplied and must return to 64.
TEST_CASE("a frame round-trips through a PNG file") {
  Frame frame;
  frame.size = Size{3, 2};
  frame.pixels = {0xFF102030u, 0xFFFFFFFFu, 0xFF000000u,
                  0x00000000u, 0x80402010u, 0xFF0000FFu};
  char path[] = "/tmp/vesk-png-test-XXXXXX";
  int desc = mkstemp(path);
  REQUIRE(desc >= 0);
  close(desc);
  std::string error;
  REQUIRE(WritePng(path, frame, &error));
  Frame back;
  REQUIRE(ReadPng(path, &back, &error));
  unlink(path);
  CHECK(back.size.width == 3);
  CHECK(back.size.height == 2);
  CHECK(back.pixels == frame.pixels);
}

TEST_CASE("writing fails clearly") {
  std::string error;
  CHECK_FALSE(WritePng("/tmp/x.png", Frame{}, &error));
  CHECK(error == "no frame to write");
  Frame frame;
  frame.size = Size{1, 1};
  frame.pixels = {0xFF000000u};
  CHECK_FALSE(WritePng("/nonexistent-dir/x.png", frame, &error));
  // Only the start of the message is compared, which leaves room for a reason after the path.
  CHECK(error.rfind("cannot write /nonexistent-dir/x.png", 0) == 0);
}

}  // namespace
}  // namespace vesk_host

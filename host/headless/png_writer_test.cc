// Tests of PNG output: a frame survives a write and a read back.
#include "host/headless/png_writer.h"

#include <dirent.h>
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/testing/read_file_test_support.h"

namespace vesk_host {
namespace {

// Writes small frames to real files and checks what WritePng leaves on disk: pixels that ReadPng
// gives back unchanged, an error text for a frame or a path it cannot use, and a regular file
// where a link stood. REQUIRE guards the steps that later lines depend on, such as the write
// before the read, because it ends the test case on failure, while CHECK records a failure and
// goes on.
TEST_CASE("a frame round-trips through a PNG file") {
  Frame frame;
  frame.size = Size{3, 2};
  // The alpha values 0xFF, 0x80 and 0x00 are all present, so an alpha channel lost on the way
  // would show in the comparison.
  frame.pixels = {0xFF102030u, 0xFFFFFFFFu, 0xFF000000u,
                  0x00000000u, 0x80402010u, 0xFF0000FFu};
  char path[] = "/tmp/vesk-png-test-XXXXXX";
  // mkstemp creates the file as well as its name, so WritePng has to cope with a path that exists
  // already.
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
  // rfind with position 0 matches at the start of the text only, which leaves room for a reason
  // after the path.
  CHECK(error.rfind("cannot write /nonexistent-dir/x.png", 0) == 0);
}

int EntryCount(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count - 2;  // "." and ".."
}

TEST_CASE("a link at the frame's name is replaced, never written through") {
  char dir_template[] = "/tmp/vesk-png-link-XXXXXX";
  REQUIRE(mkdtemp(dir_template) != nullptr);
  std::string dir = dir_template;
  std::string victim = dir + "/victim.txt";
  std::string path = dir + "/frame-000001.png";
  FILE* file = fopen(victim.c_str(), "w");
  REQUIRE(file != nullptr);
  fputs("keep me", file);
  fclose(file);
  REQUIRE(symlink(victim.c_str(), path.c_str()) == 0);

  Frame frame;
  frame.size = Size{2, 1};
  frame.pixels = {0xFF102030u, 0xFF000000u};
  std::string error;
  REQUIRE(WritePng(path, frame, &error));
  // A write that followed the link would have replaced this text with PNG bytes.
  CHECK(file_test::ReadFile(victim) == "keep me");
  struct stat info;
  // lstat looks at the name itself; stat would follow a link to victim.txt and report a regular
  // file even if the link were still there.
  REQUIRE(lstat(path.c_str(), &info) == 0);
  CHECK(S_ISREG(info.st_mode));
  Frame back;
  REQUIRE(ReadPng(path, &back, &error));
  CHECK(back.pixels == frame.pixels);
  CHECK(EntryCount(dir) == 2);  // no temporary file left behind

  // rmdir removes only an empty directory, so both files go first.
  unlink(path.c_str());
  unlink(victim.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace vesk_host

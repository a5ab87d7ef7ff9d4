// vesk-host --headless as a user runs it: the executable with a page script
// file, its default module beside it, PNG files under --out-dir, and the
// exit status and messages of scripts that are wrong.
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/testing/headless_host_test_support.h"
#include "host/headless/png_writer.h"

namespace vesk_host {
namespace {

using namespace headless_test;

// The script paints six frames, three from the repeated paint and three from the circle path, so
// the two requested frames come one from each command.
TEST_CASE("vesk-host --headless plays a script and writes its PNG files") {
  TempDir temp;
  std::string script = temp.Write("run.page",
                                  "view 80 60\n"
                                  "init 400\n"
                                  "paint 40 30 200 1 1 repeat 3\n"
                                  "path circle 40 30 10 3 200 0 0\n"
                                  "png frames 2,6 shots/a\n");
  Outcome outcome =
      RunHost("--headless '" + script + "' --out-dir '" + temp.path() + "'");
  CAPTURE(outcome.output);
  CHECK(outcome.status == 0);
  // 3 repeats plus 3 circle steps give 6 frames.
  CHECK(outcome.output.find("6 frames") != std::string::npos);
  CHECK(outcome.output.find("frames/s") != std::string::npos);
  for (const char* name : {"frame-000002.png", "frame-000006.png"}) {
    CAPTURE(name);
    Frame frame;
    std::string error;
    // Required rather than checked, since the size checks below mean nothing for a file that could
    // not be read.
    REQUIRE(ReadPng(temp.path() + "/shots/a/" + name, &frame, &error));
    CHECK(frame.size.width == 80);
    CHECK(frame.size.height == 60);
  }
  // Frame 1 was painted but not asked for, so its file must not exist and stat has to fail.
  struct stat info;
  CHECK(stat((temp.path() + "/shots/a/frame-000001.png").c_str(), &info) != 0);
}

TEST_CASE("vesk-host --headless refuses bad scripts with the line") {
  TempDir temp;
  struct Case {
    const char* text;
    int status;
    const char* message;
  };
  const Case kCases[] = {
      {"view 80 60\nfly 3\n", 2, "line 2: unknown command 'fly'"},
      {"view 80 60\npaint 1 1 1 1 1\npng every 1 ../escape\n", 2,
       "line 3: DIR must be a relative directory"},
      // Painting before any view: the module has nothing to flush.
      {"init 10\npaint 1 1 1 1 1\n", 1, "line 2: paint of frame 1 answered"},
      {"view 80 60\ninit 134217728\n", 1, "line 2: init 134217728 answered"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    std::string script = temp.Write("bad.page", c.text);
    Outcome outcome =
        RunHost("--headless '" + script + "' --out-dir '" + temp.path() + "'");
    CAPTURE(outcome.output);
    CHECK(outcome.status == c.status);
    CHECK(outcome.output.find(c.message) != std::string::npos);
  }
  // A script file that does not exist ends with the same status as one that does not parse.
  CHECK(RunHost("--headless '" + temp.path() + "/missing.page'").status == 2);
}

TEST_CASE("vesk-host --headless drives a module with the generic commands") {
  TempDir temp;
  struct Case {
    const char* text;
    int status;
    const char* message;
  };
  // The first case is the only one that succeeds. The others cover a wrong answer, an exception
  // from a plain get, and an exception inside wait-until, which has to fail too and not count as a
  // value that is still different.
  const Case kCases[] = {
      {"view 80 60\nexpect call init 100 == true\nwait 20\n"
       "expect call paint 40 30 1 false true == 1\n",
       0, ""},
      {"view 80 60\nexpect call init 100 == false\n", 1,
       "line 2: init(100) answered true, expected false"},
      // The particle object has no properties: reading one throws.
      {"view 80 60\nget speed\n", 1,
       "line 2: speed answered threw \"Property does not exist"},
      {"view 80 60\nwait-until get speed == 1 timeout 30\n", 1,
       "line 2: speed answered threw"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    std::string script = temp.Write("generic.page", c.text);
    // No --out-dir is needed, because these scripts write no PNG or WAV file.
    Outcome outcome = RunHost("--headless '" + script + "'");
    CAPTURE(outcome.output);
    CHECK(outcome.status == c.status);
    // The empty message of the successful case is found at position 0, so that case is decided by
    // its status alone.
    CHECK(outcome.output.find(c.message) != std::string::npos);
  }
}

}  // namespace
}  // namespace vesk_host

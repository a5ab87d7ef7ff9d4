// Tests of the start-up checks: module executables, the output folder, and
// vesk-host naming a mistake of either once, with status 2, before it
// starts anything.
#include "host/app/start_up_checks.h"

#include <doctest/doctest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/testing/headless_host_test_support.h"

namespace vesk_host {
namespace {

using headless_test::BinDir;
using headless_test::Outcome;
using headless_test::RunHost;
using headless_test::TempDir;

// Calls the two checks directly over tables that pair a path with the expected result and the
// exact message, then runs the whole host through RunHost, where just the exit status and the
// printed text can be seen. The direct cases work on real files laid out by Things, so the answers
// come from the file system itself. IsDirectory follows links and confirms what a successful
// MakeOutputDirectory left on disk.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A scratch folder with one of each kind of thing a path may name.
struct Things {
  TempDir dir;
  std::string executable, plain, folder, fifo, link_to_executable,
      dangling_link;
  Things() {
    executable = dir.Write("run", "#!/bin/sh\n");
    REQUIRE(chmod(executable.c_str(), 0755) == 0);
    plain = dir.Write("plain", "text");
    // With no execute bit set for anyone, access() with X_OK fails on Linux even for root, so the
    // refusal does not depend on who runs the tests.
    REQUIRE(chmod(plain.c_str(), 0644) == 0);
    folder = dir.path() + "/folder";
    REQUIRE(mkdir(folder.c_str(), 0755) == 0);
    fifo = dir.path() + "/fifo";
    // The direct checks look at the fifo with stat and never open it, so nothing blocks waiting
    // for the other end.
    REQUIRE(mkfifo(fifo.c_str(), 0755) == 0);
    link_to_executable = dir.path() + "/link";
    REQUIRE(symlink(executable.c_str(), link_to_executable.c_str()) == 0);
    dangling_link = dir.path() + "/dangling";
    // The target is resolved from the link's own folder, which has no such entry, so stat fails
    // with ENOENT and the link reads as a missing file.
    REQUIRE(symlink("nowhere", dangling_link.c_str()) == 0);
  }
};

TEST_CASE("a module executable is an executable regular file") {
  Things things;
  struct Case {
    std::string path;
    bool ok;
    const char* says;
  };
  // A path below a plain file fails in stat with ENOTDIR rather than ENOENT, so its message is a
  // colon and the strerror text.
  const std::vector<Case> kCases = {
      {things.executable, true, ""},
      {things.link_to_executable, true, ""},
      {things.dir.path() + "/missing", false, " does not exist"},
      {things.dangling_link, false, " does not exist"},
      {things.plain, false, " is not executable"},
      {things.folder, false, " is a directory, not a module executable"},
      {things.fifo, false, " is not a regular file"},
      {things.plain + "/below", false, ": Not a directory"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.path);
    std::string error;
    CHECK(CheckModuleExecutable(c.path, &error) == c.ok);
    // Success leaves the error empty, while path plus message would still hold the path, so the
    // text is compared for refusals alone.
    if (!c.ok) CHECK(error == c.path + c.says);
  }
}

TEST_CASE("the output folder is made with its parents, as mkdir -p does") {
  Things things;
  const std::string base = things.dir.path();
  struct Case {
    std::string path;
    bool ok;
    std::string says;
  };
  // Order matters: the second a/b/c finds the folders the first one made. For a path below the
  // plain file, the walk stops at the first prefix that is not a directory, so the message names
  // that prefix and not the full path.
  const std::vector<Case> kCases = {
      {base + "/a/b/c", true, ""},
      {base + "/a/b/c", true, ""},  // already there
      {base + "//d///e/", true, ""},
      {things.folder, true, ""},
      {".", true, ""},
      {"/", true, ""},
      {things.plain, false, things.plain + " exists and is not a directory"},
      {things.plain + "/x/y", false,
       things.plain + " exists and is not a directory"},
      {things.executable, false,
       things.executable + " exists and is not a directory"},
      {things.fifo + "/x", false,
       things.fifo + " exists and is not a directory"},
      {"", false, "the output directory is an empty path"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.path);
    std::string error;
    CHECK(MakeOutputDirectory(c.path, &error) == c.ok);
    // Accepted paths expect an empty text, so this also checks that success leaves the error
    // untouched.
    CHECK(error == c.says);
    if (c.ok) CHECK(IsDirectory(c.path));
  }
  struct stat info;
  // Looks at b, a parent made on the way to c, so the mode of intermediate folders is covered.
  REQUIRE(stat((base + "/a/b").c_str(), &info) == 0);
  // 0755 less the umask: nothing beyond it, and all of it for the owner.
  const mode_t mode = info.st_mode & 07777;
  // Umask 022 gives 0755 and umask 077 gives 0700, and both pass; 0775 would leave 0020 here and
  // fail.
  CHECK((mode & ~mode_t{0755}) == 0);
  CHECK((mode & 0700) == 0700);
  // A link to a folder is that folder.
  const std::string linked = base + "/to-folder";
  REQUIRE(symlink(things.folder.c_str(), linked.c_str()) == 0);
  std::string error;
  CHECK(MakeOutputDirectory(linked + "/inner", &error));
  CHECK(IsDirectory(things.folder + "/inner"));
}

// The error vesk-host prints for |command|: one line, status 2.
void CheckRefused(const Outcome& outcome, const std::string& line) {
  CAPTURE(outcome.output);
  CHECK(outcome.status == kCommandLineErrorStatus);
  // Comparing the whole output means a repeated message or any other printed line fails the test.
  CHECK(outcome.output == "vesk-host: " + line + "\n");
}

TEST_CASE("vesk-host names a bad module or output folder once, with status 2") {
  Things things;
  const std::string base = things.dir.path();
  CheckRefused(RunHost("--port 0 --module 'a=" + base + "/missing'"),
               "--module a=" + base + "/missing: " + base +
                   "/missing does not exist");
  // Module a passes its check, so the refusal must come from b and name b alone.
  CheckRefused(RunHost("--port 0 --module 'a=" + things.executable +
                       "' --module 'b=" + things.plain + "'"),
               "--module b=" + things.plain + ": " + things.plain +
                   " is not executable");
  const std::string script = things.dir.Write("one.page", "view 8 8\n");
  // The output folder is checked just for headless runs, so the script option is needed to reach
  // this refusal.
  CheckRefused(RunHost("--headless '" + script + "' --out-dir '" +
                       things.plain + "/frames'"),
               "--out-dir " + things.plain + "/frames: " + things.plain +
                   " exists and is not a directory");
  // A command-line mistake is worded the same way, with the hint.
  Outcome unknown = RunHost("--no-such-option");
  // Checked by hand because the hint adds a second line, which CheckRefused would not accept.
  CHECK(unknown.status == kCommandLineErrorStatus);
  CHECK(unknown.output ==
        "vesk-host: The following argument was not expected: "
        "--no-such-option\nRun 'vesk-host --help' for the options.\n");
}

TEST_CASE("a headless run makes its output folder") {
  TempDir dir;
  const std::string script = dir.Write(
      "one.page",
      "view 16 16\ninit 10\npaint 8 8 100 0 1\npng frames 1 frames\n");
  // Neither out nor run exists yet, so the host has to make both levels.
  const std::string out = dir.path() + "/out/run";
  Outcome outcome =
      RunHost("--quiet --headless '" + script + "' '" + BinDir() +
              "/particle_module' --out-dir '" + out + "'");
  CAPTURE(outcome.output);
  CHECK(outcome.status == 0);
  CHECK(access((out + "/frames/frame-000001.png").c_str(), R_OK) == 0);
}

}  // namespace
}  // namespace vesk_host

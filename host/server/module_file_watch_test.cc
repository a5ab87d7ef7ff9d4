// Tests of the module file watch: a changed file is reported once it has
// settled, once per change, and never while it is missing, half-written or
// not executable.
#include "host/server/module_file_watch.h"

#include <doctest/doctest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

// A private directory with one "module" file, removed at the end.
class WatchedFolder {
 public:
  WatchedFolder() : module_(folder_.base() + "/module") {
    Write(module_, "first build", 0755);
  }
  const std::string& module() const { return module_; }
  const std::string& directory() const { return folder_.base(); }
  static void Write(const std::string& path, const std::string& text,
                    mode_t mode) {
    { std::ofstream(path, std::ios::trunc) << text; }
    REQUIRE(chmod(path.c_str(), mode) == 0);
  }

 private:
  web_test::WebFolder folder_;
  std::string module_;
};

using Paths = std::vector<std::string>;

TEST_CASE("a changed module file is reported once it has settled") {
  struct Case {
    const char* what;
    std::function<void(const WatchedFolder&)> change;
  };
  const Case cases[] = {
      {"rewritten in place",
       [](const WatchedFolder& folder) {
         WatchedFolder::Write(folder.module(), "second build, longer", 0755);
       }},
      {"replaced by a rename (same size)",
       [](const WatchedFolder& folder) {
         const std::string next = folder.directory() + "/next";
         WatchedFolder::Write(next, "other build", 0755);
         REQUIRE(rename(next.c_str(), folder.module().c_str()) == 0);
       }},
      {"removed, then written anew",
       [](const WatchedFolder& folder) {
         REQUIRE(unlink(folder.module().c_str()) == 0);
         WatchedFolder::Write(folder.module(), "x", 0755);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    WatchedFolder folder;
    ModuleFileWatch watch({folder.module()}, 300);
    CHECK(watch.Look(0) == Paths{});
    c.change(folder);
    CHECK(watch.Look(1000) == Paths{});  // just changed
    CHECK(watch.Look(1200) == Paths{});  // not settled yet
    CHECK(watch.Look(1300) == Paths{folder.module()});
    CHECK(watch.Look(1400) == Paths{});  // once per change
    CHECK(watch.Look(5000) == Paths{});
  }
}

TEST_CASE("a module file still changing, missing or not executable waits") {
  WatchedFolder folder;
  const std::string other = folder.directory() + "/other";
  WatchedFolder::Write(other, "other module", 0755);
  ModuleFileWatch watch({folder.module(), other}, 300);
  // A build writing in pieces: every look sees a new size.
  std::string text = "third";
  for (int64_t now = 0; now <= 1000; now += 100) {
    text += " piece";
    WatchedFolder::Write(folder.module(), text, 0644);
    CHECK(watch.Look(now) == Paths{});
  }
  // Written out but not yet executable (a linker sets the mode last).
  CHECK(watch.Look(2000) == Paths{});
  CHECK(watch.Look(3000) == Paths{});
  REQUIRE(chmod(folder.module().c_str(), 0755) == 0);
  CHECK(watch.Look(3100) == Paths{});
  CHECK(watch.Look(3400) == Paths{folder.module()});
  // Gone: nothing to start, so nothing restarts; back again, it does.
  REQUIRE(unlink(other.c_str()) == 0);
  CHECK(watch.Look(4000) == Paths{});
  CHECK(watch.Look(5000) == Paths{});
  WatchedFolder::Write(other, "rebuilt other", 0755);
  CHECK(watch.Look(6000) == Paths{});
  CHECK(watch.Look(6300) == Paths{other});
}

TEST_CASE("a module file changed and put back restarts nothing") {
  WatchedFolder folder;
  ModuleFileWatch watch({folder.module()}, 300);
  REQUIRE(chmod(folder.module().c_str(), 0700) == 0);
  CHECK(watch.Look(0) == Paths{});
  REQUIRE(chmod(folder.module().c_str(), 0755) == 0);
  CHECK(watch.Look(100) == Paths{});
  CHECK(watch.Look(1000) == Paths{});
}

}  // namespace
}  // namespace vesk_host

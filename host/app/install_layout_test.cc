// Tests of where vesk-host looks for its default web folder.
#include "host/app/install_layout.h"

#include <doctest/doctest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vesk_host {
namespace {

// A scratch directory with a bin/ folder, removed afterwards.
struct ScratchInstall {
  std::string base;
  std::string bin;
  ScratchInstall() {
    char pattern[] = "/tmp/vesk-layout-XXXXXX";
    REQUIRE(mkdtemp(pattern) != nullptr);
    base = pattern;
    bin = base + "/bin";
    REQUIRE(system(("mkdir -p '" + bin + "'").c_str()) == 0);
  }
  ~ScratchInstall() { system(("rm -rf '" + base + "'").c_str()); }
};

TEST_CASE("the installed web folder is preferred when it exists") {
  const std::string relative = InstalledWebRootFromBin();
  // Relative, so that a moved installation still finds it.
  REQUIRE_FALSE(relative.empty());
  CHECK(relative[0] != '/');

  ScratchInstall install;
  const std::string installed = install.bin + "/" + relative;
  CHECK(WebRootBeside(install.bin, "/fallback") == "/fallback");
  // A plain file where the folder belongs is not a web folder.
  REQUIRE(system(("mkdir -p \"$(dirname '" + installed + "')\"").c_str()) == 0);
  std::ofstream(installed) << "not a folder";
  CHECK(WebRootBeside(install.bin, "/fallback") == "/fallback");
  REQUIRE(unlink(installed.c_str()) == 0);
  REQUIRE(system(("mkdir -p '" + installed + "'").c_str()) == 0);
  CHECK(WebRootBeside(install.bin, "/fallback") == installed);
}

TEST_CASE("the help names the installed guides when they are there") {
  const std::string relative = InstalledDocDirFromBin();
  REQUIRE_FALSE(relative.empty());
  CHECK(relative[0] != '/');

  ScratchInstall install;
  const GuidePaths fallback{"/src/README.md", "/src/docs/modules.md"};
  GuidePaths found = GuidesBeside(install.bin, fallback);
  CHECK(found.readme == fallback.readme);
  CHECK(found.modules == fallback.modules);
  const std::string docs = install.bin + "/" + relative;
  REQUIRE(system(("mkdir -p '" + docs + "'").c_str()) == 0);
  // A folder without README.md is not the installation's documentation.
  CHECK(GuidesBeside(install.bin, fallback).readme == fallback.readme);
  std::ofstream(docs + "/README.md") << "# readme";
  found = GuidesBeside(install.bin, fallback);
  // Absolute, without the bin directory's "..".
  char resolved[PATH_MAX];
  REQUIRE(realpath(docs.c_str(), resolved) != nullptr);
  CHECK(found.readme == std::string(resolved) + "/README.md");
  CHECK(found.modules == std::string(resolved) + "/modules.md");
  CHECK(found.readme.find("..") == std::string::npos);
}

TEST_CASE("a host in the build tree serves the source tree's web folder") {
  // The test binary sits in build/bin, where no installed folder is.
  CHECK(ExecutableDirectory().find('/') == 0);
  const std::string root = DefaultWebRoot();
  const std::string suffix = "/host/web";
  REQUIRE(root.size() > suffix.size());
  CHECK(root.compare(root.size() - suffix.size(), suffix.size(), suffix) == 0);
  // ... and names the source tree's guides.
  const GuidePaths guides = DefaultGuides();
  CHECK(access(guides.readme.c_str(), R_OK) == 0);
  CHECK(access(guides.modules.c_str(), R_OK) == 0);
}

}  // namespace
}  // namespace vesk_host

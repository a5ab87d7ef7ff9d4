// Tests of the mapping from request targets to files of the web folder.
#include "host/url/static_files.h"

#include <doctest/doctest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vesk_host {
namespace {

// Builds a small web folder in a temporary directory, with a file beside it and links leading
// inside and outside, and runs a table of targets through ResolveStaticFile. A second table checks
// ContentTypeFor on plain strings, which needs no files. Both tables capture the current entry, so
// a failed check names its input.
TEST_CASE("targets map to regular files inside the folder only") {
  char pattern[] = "/tmp/vesk-static-XXXXXX";
  REQUIRE(mkdtemp(pattern) != nullptr);
  // The root must be canonical because ResolveStaticFile compares it with realpath's output; if
  // /tmp were itself a link, the unresolved name would make the served cases fail.
  char resolved[PATH_MAX];
  REQUIRE(realpath(pattern, resolved) != nullptr);
  const std::string base = resolved;
  const std::string root = base + "/web";
  REQUIRE(mkdir(root.c_str(), 0700) == 0);
  REQUIRE(mkdir((root + "/dir").c_str(), 0700) == 0);
  std::ofstream(root + "/index.html") << "i";
  std::ofstream(root + "/dir/a b.js") << "a";
  std::ofstream(base + "/outside.txt") << "o";
  // The link's name lies inside the folder but its file does not, so only the check after realpath
  // can refuse it.
  REQUIRE(symlink((base + "/outside.txt").c_str(),
                  (root + "/out.txt").c_str()) == 0);
  REQUIRE(symlink((root + "/index.html").c_str(),
                  (root + "/in.html").c_str()) == 0);
  REQUIRE(symlink("/", (root + "/slash").c_str()) == 0);

  // The 404 entries are well-formed targets that name nothing servable: "/dir" is a directory,
  // "/dir/" asks for an index.html that does not exist. The 400 entries fail earlier, on a bad
  // escape, a NUL or a missing leading '/'.
  const struct {
    const char* target;
    int status;
    const char* file;  // relative to the root when served
  } kCases[] = {
      {"/", 200, "/index.html"},
      {"/index.html?x=1#y", 200, "/index.html"},
      {"/dir/a%20b.js", 200, "/dir/a b.js"},
      {"/in.html", 200, "/index.html"},
      {"/dir/", 404, nullptr},
      {"/dir", 404, nullptr},
      {"/../outside.txt", 404, nullptr},
      {"/%2e%2e/outside.txt", 404, nullptr},
      {"/dir/%2E%2E%2F%2E%2E%2Foutside.txt", 404, nullptr},
      {"/./index.html", 404, nullptr},
      {"/out.txt", 404, nullptr},
      {"/slash/etc/passwd", 404, nullptr},
      {"//etc/passwd", 404, nullptr},
      {"/index.html%00", 400, nullptr},
      {"/%", 400, nullptr},
      {"/%4", 400, nullptr},
      {"/%g0", 400, nullptr},
      {"index.html", 400, nullptr},
      {"", 400, nullptr},
      {"http://host/index.html", 400, nullptr},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.target);
    StaticFile file = ResolveStaticFile(root, item.target);
    CHECK(file.status == item.status);
    // The path is the resolved one, so "/in.html" is expected to give "/index.html", the link's
    // destination.
    if (item.file != nullptr) CHECK(file.path == root + item.file);
  }
  CHECK(ResolveStaticFile(root, "/").content_type ==
        "text/html; charset=utf-8");
  std::string command = "rm -rf '" + base + "'";
  CHECK(system(command.c_str()) == 0);
}

// Covers the fallback twice: an unlisted extension, and a dot that belongs to a directory name and
// must not count as the file's extension.
TEST_CASE("content types follow the extension") {
  const struct {
    const char* path;
    const char* type;
  } kCases[] = {
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.json", "application/json"},
      {"a.wav", "audio/wav"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.bin", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.path);
    CHECK(ContentTypeFor(item.path) == item.type);
  }
}

}  // namespace
}  // namespace vesk_host

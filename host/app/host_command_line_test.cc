// Tests of vesk-host's command line.
#include "host/app/host_command_line.h"

#include <doctest/doctest.h>

#include <vector>

#include "host/app/install_layout.h"

namespace vesk_host {
namespace {

// Checks how vesk-host's arguments become a HostCommandLine, with no module, page or server
// started. The cases go through Parse, which runs ParseHostCommandLine once and returns its
// verdict, exit status, message and parsed fields together in a Parsed. Accepted lines are judged
// by their fields, refused ones by message and status. The cases share no state, and the same
// three kinds of run recur in them: one module, a headless page script, or serving pages when
// neither is named.
struct Parsed {
  bool run;
  int exit_code;
  std::string message;
  HostCommandLine command_line;
};

Parsed Parse(std::vector<const char*> args) {
  // Takes the place of argv[0], which main passes along too; without it the first real argument
  // would sit in the program name's slot. The vector is a copy, so the caller's list stays as it
  // was.
  args.insert(args.begin(), "vesk-host");
  Parsed parsed{};
  // A value no case expects. Parsed{} alone would leave 0, and the help case's check for status 0
  // would then pass even if the parser never wrote a status.
  parsed.exit_code = -1;
  parsed.run = ParseHostCommandLine(static_cast<int>(args.size()), args.data(),
                                    &parsed.command_line, &parsed.message,
                                    &parsed.exit_code);
  return parsed;
}

TEST_CASE("options are parsed with their defaults") {
  Parsed parsed = Parse({"bin/module"});
  // REQUIRE ends the case here, since the fields are worth checking only after an accepted parse.
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.module_path == "bin/module");
  CHECK(parsed.command_line.width == 800);
  CHECK(parsed.command_line.height == 600);
  CHECK(parsed.command_line.frames == 1);

  // Mixes both spellings of a value, "--width 300" and "--height=200", and repeats --attr, which
  // adds a pair each time instead of replacing the last one.
  parsed =
      Parse({"m", "--width", "300", "--height=200", "--frames", "5", "--attr",
             "mode=normal", "--attr", "color=ff00ff00", "--png", "out.png",
             "--timeout-ms", "0", "--call-timeout-ms", "5", "--quiet"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.width == 300);
  CHECK(parsed.command_line.height == 200);
  CHECK(parsed.command_line.frames == 5);
  // Must be a REQUIRE: the next lines index element 1, which a shorter vector would not have.
  REQUIRE(parsed.command_line.attributes.size() == 2);
  // The second --attr comes second, so command-line order is kept; "color=ff00ff00" is split at
  // the '=' into name and value.
  CHECK(parsed.command_line.attributes[1].first == "color");
  CHECK(parsed.command_line.attributes[1].second == "ff00ff00");
  CHECK(parsed.command_line.png_path == "out.png");
  CHECK(parsed.command_line.timeout_ms == 0);
  CHECK(parsed.command_line.call_timeout_ms == 5);
  CHECK(parsed.command_line.quiet);
}

TEST_CASE("a headless run takes a web folder, a page address and origins") {
  Parsed parsed =
      Parse({"--headless", "p.page", "--web-root", "w", "--page-url",
             "HTTP://Example.com:80/a/p.html", "--allow-origin",
             "http://127.0.0.1:9000", "--allow-origin", "http://a.example/"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.web_root == "w");
  // The address is stored normalised: scheme and host in lower case and port 80, the default for
  // http, dropped, while the path /a/p.html stays as given.
  CHECK(parsed.command_line.page_url == "http://example.com/a/p.html");
  CHECK(parsed.command_line.allowed_origins ==
        std::vector<std::string>{"http://127.0.0.1:9000", "http://a.example"});
  // With neither script nor module this is a served run, so --allow-origin is valid there as well
  // as in a headless one.
  parsed = Parse({"--allow-origin", "http://127.0.0.1:9000"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.serve);
  CHECK(parsed.command_line.allowed_origins.size() == 1);
}

TEST_CASE("a headless run needs only its page script") {
  Parsed parsed = Parse({"--headless", "demo.page"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.headless_script == "demo.page");
  // The empty path matters: RunHeadlessHost takes it as the request for the particle_module beside
  // the executable.
  CHECK(parsed.command_line.module_path.empty());
  CHECK(parsed.command_line.out_dir == ".");
  CHECK_FALSE(parsed.command_line.progress);

  // After --headless and its script, the remaining positional argument is the module, not a second
  // script.
  parsed = Parse({"--headless", "demo.page", "bin/particle_module_i386",
                  "--out-dir", "out", "--progress", "--quiet"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.module_path == "bin/particle_module_i386");
  CHECK(parsed.command_line.out_dir == "out");
  CHECK(parsed.command_line.progress);
  CHECK(parsed.command_line.quiet);
}

TEST_CASE("without a module or a script the host serves pages") {
  Parsed parsed = Parse({});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.serve);
  CHECK(parsed.command_line.port == 8080);
  CHECK(parsed.command_line.listen_address == "127.0.0.1");
  // Only checked for being non-empty, because the default folder depends on where the executable
  // sits.
  CHECK_FALSE(parsed.command_line.web_root.empty());
  CHECK(parsed.command_line.modules.empty());
  CHECK_FALSE(parsed.command_line.watch);

  // Port 0 is accepted, as the low end of 0 to 65535, whereas a width of 0 is refused.
  parsed = Parse({"--port", "0", "--listen", "::1", "--web-root", "w",
                  "--module", "demo=/opt/demo", "--module", "particle=p",
                  "--watch"});
  REQUIRE(parsed.run);
  CHECK(parsed.command_line.serve);
  CHECK(parsed.command_line.watch);
  CHECK(parsed.command_line.port == 0);
  CHECK(parsed.command_line.listen_address == "::1");
  CHECK(parsed.command_line.web_root == "w");
  REQUIRE(parsed.command_line.modules.size() == 2);
  CHECK(parsed.command_line.modules[0].first == "demo");
  CHECK(parsed.command_line.modules[0].second == "/opt/demo");

  // Naming a module or a script turns serving off. RunHost looks at the script first, then at
  // serve, and otherwise runs the single module.
  CHECK_FALSE(Parse({"bin/module"}).command_line.serve);
  CHECK_FALSE(Parse({"--headless", "p.page"}).command_line.serve);
}

TEST_CASE("module limits and the filter switch reach every kind of run") {
  Parsed parsed = Parse({"m"});
  REQUIRE(parsed.run);
  // The expected limits come from a default-constructed ModuleConfinement, so changing a default
  // there needs no edit here.
  const ModuleConfinement defaults;
  CHECK(parsed.command_line.confinement.memory_mb == defaults.memory_mb);
  CHECK(parsed.command_line.confinement.open_files == defaults.open_files);
  CHECK(parsed.command_line.confinement.processes == defaults.processes);
  CHECK(parsed.command_line.confinement.syscall_filter);
  CHECK_FALSE(parsed.command_line.confinement.emulate_i386);
  CHECK_FALSE(parsed.command_line.confinement.allow_unconfined);
  // One argument list for each branch of RunHost: a single module, a headless script and serving.
  const std::vector<std::vector<const char*>> kRuns = {
      {"m"}, {"--headless", "p.page"}, {}};
  // A copy for each run, because kRuns is const and the options are appended to it.
  for (std::vector<const char*> args : kRuns) {
    // The lists start with 1, 2 and 0 arguments and gain the same six, so the size tells which run
    // failed.
    CAPTURE(args.size());
    for (const char* option :
         {"--module-memory-mb=512", "--module-files=64",
          "--module-processes=300", "--no-module-syscall-filter",
          "--emulate-i386", "--allow-unconfined-modules"}) {
      args.push_back(option);
    }
    parsed = Parse(args);
    REQUIRE(parsed.run);
    CHECK(parsed.command_line.confinement.memory_mb == 512);
    CHECK(parsed.command_line.confinement.open_files == 64);
    CHECK(parsed.command_line.confinement.processes == 300);
    // The switch is a negative one: giving it clears a field that is true by default.
    CHECK_FALSE(parsed.command_line.confinement.syscall_filter);
    CHECK(parsed.command_line.confinement.emulate_i386);
    CHECK(parsed.command_line.confinement.allow_unconfined);
  }
}

TEST_CASE("bad command lines are refused with a message and status 2") {
  struct Case {
    std::vector<const char*> args;
    const char* says;  // part of the message
  };
  // Each row holds a single fault, so the expected text is unambiguous. Numeric rows sit just past
  // a limit where they can: width 0 and height 16385 for 1 to 16384, port 65536 for 0 to 65535. A
  // word such as "wide" gets the same range message. Module rows cover a missing '=', an empty
  // name, an empty path and a '/' in the name.
  const std::vector<Case> kCases = {
      {{"m", "--width", "0"}, "--width: Value 0 not in range 1 to 16384"},
      {{"m", "--height", "16385"}, "--height: Value 16385 not in range"},
      {{"m", "--width", "wide"}, "--width: Value wide not in range"},
      {{"m", "--frames", "-1"}, "--frames: Value -1 not in range"},
      {{"m", "--attr", "novalue"}, "--attr wants name=value, got 'novalue'"},
      {{"m", "--attr", "=x"}, "--attr wants name=value, got '=x'"},
      {{"m", "--no-such-option"},
       "The following argument was not expected: --no-such-option"},
      {{"m", "extra"}, "The following argument was not expected: extra"},
      // Headless options need a headless run; window options exclude it.
      {{"m", "--out-dir", "d"}, "--out-dir requires --headless"},
      {{"m", "--progress"}, "--progress requires --headless"},
      {{"--headless", "p.page", "--width", "300"}, "--headless excludes --width"},
      {{"--headless", "p.page", "--frames", "3"}, "--headless excludes --frames"},
      {{"--headless", "p.page", "--png", "x.png"}, "--headless excludes --png"},
      {{"--headless"}, "--headless: 1 required TEXT missing"},
      // Serving options need a served run.
      {{"m", "--port", "9000"}, "are for serving pages"},
      {{"m", "--module", "x=/bin/x"}, "are for serving pages"},
      {{"m", "--watch"}, "are for serving pages"},
      {{"--headless", "p.page", "--watch"}, "--headless excludes --watch"},
      {{"--headless", "p.page", "--listen", "127.0.0.1"},
       "--headless excludes --listen"},
      {{"m", "--web-root", "w"}, "are for serving pages"},
      {{"m", "--page-url", "http://127.0.0.1/p.html"},
       "--page-url requires --headless"},
      {{"--headless", "p.page", "--page-url", "https://127.0.0.1/"},
       "--page-url wants an http URL, got 'https://127.0.0.1/'"},
      {{"--headless", "p.page", "--page-url", "p.html"},
       "--page-url wants an http URL, got 'p.html'"},
      {{"--allow-origin", "https://example.com"},
       "--allow-origin wants http://host[:port], got 'https://example.com'"},
      {{"--allow-origin", "http://example.com/path"},
       "got 'http://example.com/path'"},
      {{"--allow-origin", "example.com"}, "got 'example.com'"},
      {{"--port", "65536"}, "--port: Value 65536 not in range 0 to 65535"},
      {{"--port", "-1"}, "--port: Value -1 not in range"},
      {{"--module", "noequals"}, "--module wants NAME=PATH"},
      {{"--module", "=path"}, "got '=path'"},
      {{"--module", "name="}, "got 'name='"},
      {{"--module", "../x=path"}, "got '../x=path'"},
      {{"--module", "a/b=path"}, "got 'a/b=path'"},
      {{"m", "--module-memory-mb", "-1"}, "--module-memory-mb: Value -1"},
      {{"m", "--module-files", "15"}, "--module-files: Value 15 not in range"},
      {{"m", "--module-processes", "-1"}, "--module-processes: Value -1"},
      {{"m", "--no-module-syscall-filter=maybe"},
       "Could not convert: --no-module-syscall-filter = maybe"},
  };
  const std::string kPrefix = "vesk-host: ";
  // Starts with the newline, so the first '\n' of a well-formed message is exactly where the hint
  // begins; the last check below relies on that.
  const std::string kHint = "\nRun 'vesk-host --help' for the options.";
  for (const Case& c : kCases) {
    Parsed parsed = Parse(c.args);
    CAPTURE(parsed.message);
    CHECK_FALSE(parsed.run);
    CHECK(parsed.exit_code == kCommandLineErrorStatus);
    CHECK(parsed.message.compare(0, kPrefix.size(), kPrefix) == 0);
    // Keeps the subtraction below from wrapping: the sizes are unsigned, and a message shorter
    // than the hint would give compare a huge start position, which throws.
    REQUIRE(parsed.message.size() > kHint.size());
    CHECK(parsed.message.compare(parsed.message.size() - kHint.size(),
                                 kHint.size(), kHint) == 0);
    CHECK(parsed.message.find(c.says) != std::string::npos);
    // One error line and the hint.
    CHECK(parsed.message.find('\n') == parsed.message.size() - kHint.size());
  }
}

TEST_CASE("the help lists the options and points at the guides") {
  // Help also returns false from the parser, but with status 0, by which main prints it to
  // standard output instead of standard error.
  Parsed help = Parse({"--help"});
  CHECK_FALSE(help.run);
  CHECK(help.exit_code == 0);
  CHECK(help.message.find("--frames") != std::string::npos);
  // Asks for the same guides the host would find, so the check holds both in an installation and
  // in the build tree.
  const GuidePaths guides = DefaultGuides();
  CHECK(help.message.find(guides.readme) != std::string::npos);
  CHECK(help.message.find(guides.modules) != std::string::npos);
  // No source file of the host is named.
  CHECK(help.message.find(".h ") == std::string::npos);
  CHECK(help.message.find(".h)") == std::string::npos);
}

}  // namespace
}  // namespace vesk_host

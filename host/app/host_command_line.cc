// vesk-host's options, through CLI11.
#include "host/app/host_command_line.h"

#include <CLI/CLI.hpp>

#include "host/app/install_layout.h"
#include "host/base/limits.h"
#include "host/server/module_registry.h"
#include "host/url/url_resolution.h"

namespace vesk_host {

// Turns argv into a HostCommandLine and tells the caller whether to go on or to print a message
// and exit. CLI11 writes most options straight into the struct's fields, so an option that is not
// given leaves the default already there. Rules between modes, and values that have to be split or
// normalized, are handled after the parse, from local lists and the options' counts. Errors in the
// input end in Refuse, which builds its text with CommandLineError; a help request ends the parse
// too, but with exit code 0.
std::string CommandLineError(const std::string& what) {
  return "vesk-host: " + what + "\nRun 'vesk-host --help' for the options.";
}

namespace {

// The result is false in every case, so a caller can fill both outputs and leave the parser in one
// return statement.
bool Refuse(const std::string& what, std::string* message, int* exit_code) {
  *message = CommandLineError(what);
  *exit_code = kCommandLineErrorStatus;
  return false;
}

}  // namespace

// The first problem found ends the parsing. Fields written before it keep their new values, so
// after false |command_line| may be half filled and is not to be used.
bool ParseHostCommandLine(int argc, const char* const* argv,
                          HostCommandLine* command_line, std::string* message,
                          int* exit_code) {
  CLI::App app{
      "vesk-host: runs a module the way a browser embeds it; "
      "without a module or --headless it serves the web page and "
      "the modules its pages embed"};
  // Set before the parse because this default is computed at run time: --web-root overwrites it
  // only when given.
  command_line->web_root = DefaultWebRoot();
  const GuidePaths guides = DefaultGuides();
  app.footer("Documentation: " + guides.readme +
             " (serving pages, headless runs and their page scripts, "
             "confinement) and " + guides.modules + " (writing a module).");
  // Not excluded by --headless: given together, they name the module that the script is played on.
  app.add_option("module_path", command_line->module_path,
                 "run this module executable once (64-bit, or 32-bit "
                 "natively or under qemu-i386); a headless run defaults to "
                 "particle_module beside vesk-host");
  // The pointer is kept because later options name it in needs() and excludes(), so this option
  // has to be added before them. needs() works one way: --out-dir demands --headless, but not the
  // reverse.
  CLI::Option* headless =
      app.add_option("--headless", command_line->headless_script,
                     "play this page script on the module without a window "
                     "(the format: \"Headless runs\" in README.md, named "
                     "below)");
  app.add_option("--out-dir", command_line->out_dir,
                 "headless: the directory under which the script's PNG "
                 "directories and WAV file are made, itself made when "
                 "missing (default: .)")
      ->needs(headless);
  app.add_flag("--progress", command_line->progress,
               "headless: show the progress bar also when standard error is "
               "not a terminal")
      ->needs(headless);
  app.add_option("--width", command_line->width, "view width in pixels")
      ->check(CLI::Range(1, kMaxImageDimension))
      ->excludes(headless);
  app.add_option("--height", command_line->height, "view height in pixels")
      ->check(CLI::Range(1, kMaxImageDimension))
      ->excludes(headless);
  // The int64_t operands matter: the upper bound 2^40 does not fit in a 32-bit int, and both
  // bounds must have the same type for Range.
  app.add_option("--frames", command_line->frames,
                 "frames to show before shutting the module down")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 40))
      ->excludes(headless);
  // Raw name=value texts are gathered here and split after the parse. CLI11 keeps a reference to
  // the vector, so it must live until parse() has run.
  std::vector<std::string> attributes;
  app.add_option("--attr", attributes,
                 "an embedding attribute name=value (repeatable)")
      ->excludes(headless);
  app.add_option("--png", command_line->png_path,
                 "write the last frame to this PNG file")
      ->excludes(headless);
  // The upper bound is one day, 86,400,000 ms, which still fits in an int. Neither timeout is tied
  // to a mode, so both are accepted with --headless as well.
  app.add_option("--timeout-ms", command_line->timeout_ms,
                 "treat a module silent for this long as hung (0: never)")
      ->check(CLI::Range(0, 24 * 3600 * 1000));
  app.add_option("--call-timeout-ms", command_line->call_timeout_ms,
                 "kill a module that has not answered a call after this "
                 "long (0: never)")
      ->check(CLI::Range(0, 24 * 3600 * 1000));
  app.add_flag("--quiet", command_line->quiet, "print only errors");
  ModuleConfinement& confinement = command_line->confinement;
  app.add_option("--module-memory-mb", confinement.memory_mb,
                 "address space of each module in MiB (default 1024; under "
                 "qemu-i386 4096 more for the emulator; 0: no limit)")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 22));
  // Unlike the memory and process limits, 0 is refused here; the smallest accepted value is 16.
  app.add_option("--module-files", confinement.open_files,
                 "descriptors each module may hold (default 512)")
      ->check(CLI::Range(int64_t{16}, int64_t{1} << 20));
  app.add_option("--module-processes", confinement.processes,
                 "processes and threads of the user, counted by the kernel "
                 "for each module (RLIMIT_NPROC; default 0: the host's "
                 "limit)")
      ->check(CLI::Range(int64_t{0}, int64_t{1} << 22));
  app.add_flag("--emulate-i386", confinement.emulate_i386,
               "run 32-bit modules under qemu-i386 even where the kernel "
               "runs them natively");
  app.add_flag("--allow-unconfined-modules", confinement.allow_unconfined,
               "start modules even where the kernel refuses the host's "
               "syscall filter for them (a warning says so)");
  // The flag switches something off while the field says that it is on, so it is read into a local
  // and inverted after the parse.
  bool no_syscall_filter = false;
  app.add_flag("--no-module-syscall-filter", no_syscall_filter,
               "debugging: modules do not arm their own syscall filter "
               "(the host's confinement still holds)");
  // Kept for its count(), which tells a given option from a default: "--port 8080" counts as 1
  // although the value equals the default.
  CLI::Option* port =
      app.add_option("--port", command_line->port,
                     "serving: the TCP port (default 8080; 0 picks a free "
                     "one)")
          ->check(CLI::Range(0, 65535))
          ->excludes(headless);
  CLI::Option* listen =
      app.add_option("--listen", command_line->listen_address,
                     "serving: the IP address to listen on (default "
                     "127.0.0.1; others are reachable from elsewhere)")
          ->excludes(headless);
  // Has no excludes(headless), as it is valid both when serving and in a headless run. The
  // remaining case, a single module run, is refused by hand after the parse.
  CLI::Option* web_root =
      app.add_option("--web-root", command_line->web_root,
                     "serving and headless: the web folder pages and the "
                     "module's relative URLs are served from (default: the "
                     "installed share/vesk/web beside vesk-host, else the "
                     "source tree's host/web)");
  CLI::Option* page_url =
      app.add_option("--page-url", command_line->page_url,
                     "headless: the page's address, an http URL the "
                     "module's relative URLs resolve against (default: "
                     "http://127.0.0.1/ and the script's file name)")
          ->needs(headless);
  std::vector<std::string> origins;
  app.add_option("--allow-origin", origins,
                 "let modules load URLs of this origin too, "
                 "http://host[:port], fetched over the network "
                 "(repeatable; only the page's own origin otherwise)");
  std::vector<std::string> modules;
  CLI::Option* module =
      app.add_option("--module", modules,
                     "serving: a module pages may embed, NAME=PATH with "
                     "PATH an executable file (repeatable; adds to or "
                     "overrides the built-in particle, tone and their _i386 "
                     "flavours)")
          ->excludes(headless);
  CLI::Option* watch =
      app.add_flag("--watch", command_line->watch,
                   "serving: when a module's executable changes on disk (a "
                   "rebuild), restart every embed of it in place once the "
                   "file has been unchanged for 0.3 s, with the same "
                   "attributes and view; the page hears of it (onrestart). "
                   "Each --module file must still exist at start-up")
          ->excludes(headless);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help by throwing as well, with exit code 0. Real errors carry CLI11's own
    // nonzero codes, which Refuse replaces with kCommandLineErrorStatus.
    if (error.get_exit_code() == 0) {
      *exit_code = 0;
      *message = app.help();
      return false;
    }
    return Refuse(error.what(), message, exit_code);
  }
  confinement.syscall_filter = !no_syscall_filter;
  command_line->serve = command_line->module_path.empty() &&
                        command_line->headless_script.empty();
  bool headless_run = !command_line->headless_script.empty();
  // Excludes() has already refused the first four together with --headless, so for them this
  // catches a run of a named module. --web-root is left out of the sum in a headless run:
  // "--headless s --web-root w" adds up to 0 and passes, while "some_module --web-root w" gives 1
  // and is refused.
  if (!command_line->serve &&
      (port->count() + listen->count() + module->count() + watch->count() +
       (headless_run ? 0 : web_root->count())) != 0) {
    return Refuse(
        "--port, --listen, --web-root, --module and --watch are for serving "
        "pages (no module executable, no --headless; --web-root also with "
        "--headless)",
        message, exit_code);
  }
  // Origins are stored in normalized form and in the order given; duplicates are not removed.
  for (const std::string& text : origins) {
    std::string origin, error;
    if (!NormalizeOrigin(text, &origin, &error)) {
      return Refuse("--allow-origin wants http://host[:port], got '" + text +
                        "': " + error,
                    message, exit_code);
    }
    command_line->allowed_origins.push_back(origin);
  }
  // Without the option page_url stays empty, which stands for the default address, so only a given
  // one is parsed.
  if (page_url->count() != 0) {
    ParsedUrl parsed;
    std::string error;
    if (!ParseAbsoluteUrl(command_line->page_url, &parsed, &error)) {
      return Refuse("--page-url wants an http URL, got '" +
                        command_line->page_url + "': " + error,
                    message, exit_code);
    }
    // From here on the field holds the parsed URL's own spelling, not the text as typed.
    command_line->page_url = parsed.Spec();
  }
  for (const std::string& text : modules) {
    // The first '=' splits, so a path may contain more: "tone=/a=b" gives "tone" and "/a=b". An
    // empty path is refused: in "tone=" the '=' is at 4 and the size is 5. The npos test comes
    // first, as the others rely on a real position. Whether the file exists is not looked at here.
    size_t equals = text.find('=');
    if (equals == std::string::npos ||
        !ModuleRegistry::IsValidName(text.substr(0, equals)) ||
        equals + 1 == text.size()) {
      return Refuse(
          "--module wants NAME=PATH (a name of letters, digits, '_', '-' "
          "and '.'), got '" + text + "'",
          message, exit_code);
    }
    command_line->modules.emplace_back(text.substr(0, equals),
                                       text.substr(equals + 1));
  }
  for (const std::string& attribute : attributes) {
    // Looser than --module: the name must not be empty but the value may be. "a=" gives "a" with
    // an empty value, "a=b=c" gives "a" and "b=c", while "=b" and a bare "a" are refused.
    size_t equals = attribute.find('=');
    if (equals == std::string::npos || equals == 0) {
      return Refuse("--attr wants name=value, got '" + attribute + "'",
                    message, exit_code);
    }
    command_line->attributes.emplace_back(attribute.substr(0, equals),
                                          attribute.substr(equals + 1));
  }
  // Reached only when every check has passed; |*message| and |*exit_code| have not been written
  // then.
  return true;
}

}  // namespace vesk_host

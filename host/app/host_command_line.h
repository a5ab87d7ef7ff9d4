// The command line of vesk-host, parsed into plain options. Kept apart from
// main() so that the parsing can be tested.
#ifndef HOST_APP_HOST_COMMAND_LINE_H_
#define HOST_APP_HOST_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/module/module_confinement.h"

namespace vesk_host {

struct HostCommandLine {
  // A single run of this module executable. Empty in a headless run (which
  // then uses particle_module beside the host's own executable) and when
  // serving pages.
  std::string module_path;
  // Serve the web folder and its pages' modules (no module executable and
  // no headless script given).
  bool serve = false;
  std::string listen_address = "127.0.0.1";
  int port = 8080;  // 0 picks a free port
  std::string web_root;
  // Origins (http://host[:port]) besides the page's own from which modules
  // may load URLs, fetched over the network.
  std::vector<std::string> allowed_origins;
  // A headless run's page address; empty: http://127.0.0.1/ followed by
  // the script's file name.
  std::string page_url;
  // Module names added to or changed in the served list, NAME=PATH each.
  std::vector<std::pair<std::string, std::string>> modules;
  // Serving: restart the embeds of a module whose executable changes on
  // disk (a rebuild).
  bool watch = false;
  // A headless run: the page script to play; empty otherwise.
  std::string headless_script;
  // Where a headless run makes the PNG directories its script names.
  std::string out_dir = ".";
  // Show a headless run's progress bar even when standard error is not a
  // terminal.
  bool progress = false;
  int32_t width = 800;
  int32_t height = 600;
  // Frames to show before the module is shut down.
  int64_t frames = 1;
  // Embedding attributes handed to the instance, "name=value" each.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Where to write the last frame as PNG; empty: nowhere.
  std::string png_path;
  // A module that does not answer for this long is treated as hung.
  int timeout_ms = 30000;
  // A call the module keeps busy for this long gets it killed.
  int call_timeout_ms = 120000;
  bool quiet = false;
  // Resource limits and syscall filter of every module started.
  ModuleConfinement confinement;
};

// The exit status of a run refused for its command line.
constexpr int kCommandLineErrorStatus = 2;

// An error of the command line as printed: "vesk-host: |what|" and a line
// pointing at --help.
std::string CommandLineError(const std::string& what);

// Parses |argv|. Returns true when the host should run. Otherwise the
// process should exit with |*exit_code| after printing |*message| (help on
// stdout for exit code 0; on stderr a CommandLineError() and exit code
// kCommandLineErrorStatus otherwise).
bool ParseHostCommandLine(int argc, const char* const* argv,
                          HostCommandLine* command_line, std::string* message,
                          int* exit_code);

}  // namespace vesk_host

#endif  // HOST_APP_HOST_COMMAND_LINE_H_

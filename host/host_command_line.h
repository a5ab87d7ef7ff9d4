// The command line of vesk-host, parsed into plain options. Kept apart from
// main() so that the parsing can be tested and later modes (a headless page
// script with PNG output) can add their options here.
#ifndef HOST_HOST_COMMAND_LINE_H_
#define HOST_HOST_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vesk_host {

struct HostCommandLine {
  std::string module_path;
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
};

// Parses |argv|. Returns true when the host should run. Otherwise the
// process should exit with |*exit_code| after printing |*message| (help on
// stdout for exit code 0, an error on stderr otherwise).
bool ParseHostCommandLine(int argc, const char* const* argv,
                          HostCommandLine* command_line, std::string* message,
                          int* exit_code);

}  // namespace vesk_host

#endif  // HOST_HOST_COMMAND_LINE_H_

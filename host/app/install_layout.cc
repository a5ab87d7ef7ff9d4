// The host's own directory and its default web folder.
#include "host/app/install_layout.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk_host {

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : text.substr(0, slash);
}

// Both set by the build: the install layout's web folder relative to its
// bin directory, and the source tree's web folder.
const char* InstalledWebRootFromBin() { return VESK_INSTALLED_WEB_ROOT; }

std::string WebRootBeside(const std::string& executable_directory,
                          const std::string& fallback) {
  std::string installed =
      executable_directory + "/" + InstalledWebRootFromBin();
  struct stat info;
  if (stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return installed;
  }
  return fallback;
}

std::string DefaultWebRoot() {
  return WebRootBeside(ExecutableDirectory(), VESK_DEFAULT_WEB_ROOT);
}

}  // namespace vesk_host

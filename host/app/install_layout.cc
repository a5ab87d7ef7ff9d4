// The host's own directory, its default web folder and its guides.
#include "host/app/install_layout.h"

#include <limits.h>
#include <stdlib.h>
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

// All set by the build: the install layout's web and documentation folders
// relative to its bin directory, and the source tree's web folder and
// guides.
const char* InstalledWebRootFromBin() { return VESK_INSTALLED_WEB_ROOT; }
const char* InstalledDocDirFromBin() { return VESK_INSTALLED_DOC_DIR; }

namespace {

// True when |path| exists and is a directory (|directory|) or a regular
// file (otherwise).
bool IsA(const std::string& path, bool directory) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  return directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

}  // namespace

std::string WebRootBeside(const std::string& executable_directory,
                          const std::string& fallback) {
  std::string installed =
      executable_directory + "/" + InstalledWebRootFromBin();
  return IsA(installed, true) ? installed : fallback;
}

GuidePaths GuidesBeside(const std::string& executable_directory,
                        const GuidePaths& fallback) {
  std::string doc_dir = executable_directory + "/" + InstalledDocDirFromBin();
  char resolved[PATH_MAX];
  if (!IsA(doc_dir + "/README.md", false) ||
      realpath(doc_dir.c_str(), resolved) == nullptr) {
    return fallback;
  }
  std::string base = resolved;
  return GuidePaths{base + "/README.md", base + "/modules.md"};
}

GuidePaths DefaultGuides() {
  return GuidesBeside(ExecutableDirectory(),
                      GuidePaths{VESK_SOURCE_README, VESK_SOURCE_MODULES_GUIDE});
}

std::string DefaultWebRoot() {
  return WebRootBeside(ExecutableDirectory(), VESK_DEFAULT_WEB_ROOT);
}

}  // namespace vesk_host

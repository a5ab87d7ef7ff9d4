// A module's environment and working directory.
#include "host/module/module_confinement.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vesk_host {

namespace {

// Builds the environment a module starts with and makes and removes its working directory. The
// environment begins with LANG=C and takes from the host only variables whose names start with
// VESK, with the syscall filter setting decided by the arguments. MakeModuleDirectory returns an
// empty path on failure, which RemoveModuleDirectory accepts as nothing to remove.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // The depth-first walk reports a directory as FTW_DP after its contents, when rmdir can succeed.
  if (type == FTW_DP) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;  // go on: remove as much as possible
}

}  // namespace

std::vector<std::string> ModuleEnvironment(const char* const* host_environment,
                                           bool emulated, bool syscall_filter,
                                           const std::string& host_directory) {
  std::vector<std::string> environment = {"LANG=C"};
  for (const char* const* entry = host_environment;
       entry != nullptr && *entry != nullptr; ++entry) {
    std::string variable = *entry;
    // The host's own VESK_SYSCALL_FILTER is dropped so that it cannot contradict the one added
    // below.
    if (!StartsWith(variable, "VESK") ||
        variable.find('=') == std::string::npos ||
        StartsWith(variable, "VESK_SYSCALL_FILTER=")) {
      continue;
    }
    // The prefix is 8 characters long, so index 8 is the first of the value. With host directory
    // /srv/run, VESKLOG=a.log becomes VESKLOG=/srv/run/a.log; absolute and empty values stay.
    if (StartsWith(variable, "VESKLOG=") && variable.size() > 8 &&
        variable[8] != '/') {
      variable = "VESKLOG=" + host_directory + "/" + variable.substr(8);
    }
    environment.push_back(variable);
  }
  if (!syscall_filter) {
    environment.push_back("VESK_SYSCALL_FILTER=off");
  } else if (emulated) {
    environment.push_back("VESK_SYSCALL_FILTER=if-supported");
  }
  return environment;
}

std::string MakeModuleDirectory(std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string path_template =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-module-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> path(path_template.begin(), path_template.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) {
    *error = "cannot make a working directory for the module: " +
             std::string(strerror(errno));
    return std::string();
  }
  return std::string(path.data());
}

void RemoveModuleDirectory(const std::string& path) {
  if (path.empty()) return;
  if (rmdir(path.c_str()) == 0 || errno == ENOENT) return;
  // Depth first, on the directory's own entries: a symbolic link is
  // removed, never followed.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace vesk_host

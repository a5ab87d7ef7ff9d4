// The module executable check and the output folder, at start-up.
#include "host/app/start_up_checks.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk_host {

bool CheckModuleExecutable(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = path + (errno == ENOENT ? " does not exist"
                                     : std::string(": ") + strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = path + " is a directory, not a module executable";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  if (access(path.c_str(), X_OK) != 0) {
    *error = path + " is not executable";
    return false;
  }
  return true;
}

bool MakeOutputDirectory(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "the output directory is an empty path";
    return false;
  }
  // Each prefix ending before a '/', then the whole path; "a//b" and a
  // trailing '/' only repeat a prefix.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (mkdir(prefix.c_str(), 0755) != 0) {
      // Whatever mkdir says of a folder that is already there (EEXIST, or
      // EACCES or EROFS on some file systems), an existing directory is
      // fine and anything else is not.
      int mkdir_errno = errno;
      struct stat info;
      if (stat(prefix.c_str(), &info) != 0) {
        *error = "cannot make " + prefix + ": " + strerror(mkdir_errno);
        return false;
      }
      if (!S_ISDIR(info.st_mode)) {
        *error = prefix + " exists and is not a directory";
        return false;
      }
    }
    if (end == std::string::npos) return true;
  }
}

bool CheckStartUp(const HostCommandLine& command_line, std::string* error) {
  for (const auto& module : command_line.modules) {
    std::string what;
    if (!CheckModuleExecutable(module.second, &what)) {
      *error = "--module " + module.first + "=" + module.second + ": " + what;
      return false;
    }
  }
  if (!command_line.headless_script.empty()) {
    std::string what;
    if (!MakeOutputDirectory(command_line.out_dir, &what)) {
      *error = "--out-dir " + command_line.out_dir + ": " + what;
      return false;
    }
  }
  return true;
}

}  // namespace vesk_host

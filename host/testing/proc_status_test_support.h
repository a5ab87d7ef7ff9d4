// Test helpers that read a process's state from /proc: a whole file, and
// one field of /proc/<pid>/status.
#ifndef HOST_TESTING_PROC_STATUS_TEST_SUPPORT_H_
#define HOST_TESTING_PROC_STATUS_TEST_SUPPORT_H_

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace proc_status_test {

// The whole of |path|; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value of "Name:" in /proc/<pid>/status, without the leading blanks;
// empty when there is no such field.
inline std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream lines(
      ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      size_t start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

}  // namespace proc_status_test

#endif  // HOST_TESTING_PROC_STATUS_TEST_SUPPORT_H_

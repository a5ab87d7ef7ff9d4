// Test helpers that read a process's state from /proc: a whole file, and
// one field of /proc/<pid>/status.
#ifndef HOST_TESTING_PROC_STATUS_TEST_SUPPORT_H_
#define HOST_TESTING_PROC_STATUS_TEST_SUPPORT_H_

#include <sys/types.h>

#include <sstream>
#include <string>

#include "host/testing/read_file_test_support.h"

namespace proc_status_test {

using file_test::ReadFile;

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

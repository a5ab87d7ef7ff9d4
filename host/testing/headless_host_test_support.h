// Shared by the tests that run vesk-host as a user does: the build's bin
// directory, a private temporary directory, and running the host with its
// output and exit status collected.
#ifndef HOST_TESTING_HEADLESS_HOST_TEST_SUPPORT_H_
#define HOST_TESTING_HEADLESS_HOST_TEST_SUPPORT_H_

#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vesk_host {
namespace headless_test {

inline std::string BinDir() {
  const char* dir = getenv("VESK_BIN_DIR");
  return dir ? dir : ".";
}

// A private temporary directory, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vesk-headless-XXXXXX";
    REQUIRE(mkdtemp(pattern) != nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    CHECK(system(command.c_str()) == 0);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::string path_;
};

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs vesk-host with |arguments| (already safe for the shell: our own
// temporary paths, the web folder's path and fixed words).
inline Outcome RunHost(const std::string& arguments) {
  std::string command = BinDir() + "/vesk-host " + arguments + " 2>&1";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  REQUIRE(pipe != nullptr);
  char buffer[512];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    outcome.output.append(buffer, count);
  }
  int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace headless_test
}  // namespace vesk_host

#endif  // HOST_TESTING_HEADLESS_HOST_TEST_SUPPORT_H_

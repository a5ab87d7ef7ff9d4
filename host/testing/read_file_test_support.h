// A test helper that reads a whole file (a written WAV or PNG, a settings
// file, a /proc entry) into a string.
#ifndef HOST_TESTING_READ_FILE_TEST_SUPPORT_H_
#define HOST_TESTING_READ_FILE_TEST_SUPPORT_H_

#include <fstream>
#include <sstream>
#include <string>

namespace file_test {

// The whole of |path|, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace file_test

#endif  // HOST_TESTING_READ_FILE_TEST_SUPPORT_H_

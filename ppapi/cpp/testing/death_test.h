// Runs code that is expected to end the process, in a child process, and
// reports how the child ended and what it wrote on standard error.
#ifndef PPAPI_CPP_TESTING_DEATH_TEST_H_
#define PPAPI_CPP_TESTING_DEATH_TEST_H_

#include <functional>
#include <string>

namespace pp_testing {

struct DeathResult {
  bool aborted = false;  // ended by SIGABRT
  bool exited = false;
  int exit_status = 0;
  std::string stderr_text;
  // The first line of stderr_text, with its newline. An emulator running
  // the child may add lines of its own after it.
  std::string first_line;
};

// |body| runs in a forked child; if it returns, the child exits with 0.
DeathResult RunInChild(const std::function<void()>& body);

}  // namespace pp_testing

#endif  // PPAPI_CPP_TESTING_DEATH_TEST_H_

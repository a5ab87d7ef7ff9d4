// Child-process runner for tests of fatal checks.
#include "ppapi/cpp/testing/death_test.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pp_testing {

DeathResult RunInChild(const std::function<void()>& body) {
  DeathResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The test framework's crash handler would report the expected abort
    // as a failure of the parent's test case.
    signal(SIGABRT, SIG_DFL);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) {
    result.stderr_text.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  size_t end = result.stderr_text.find('\n');
  result.first_line = result.stderr_text.substr(
      0, end == std::string::npos ? std::string::npos : end + 1);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    result.exited = WIFEXITED(status);
    if (result.exited) result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace pp_testing

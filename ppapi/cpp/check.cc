// Prints the object layer's check failures and misuse reports.
#include "ppapi/cpp/check.h"

#include <cstdio>
#include <cstdlib>

namespace pp {
namespace internal {

// Formats check failures as assertion lines on standard error and flushes each one at once. A
// failed check then aborts, while a misuse report returns to its caller.
void CheckFailed(const char* condition, const char* file, unsigned line,
                 const char* function) {
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line,
               function, condition);
  std::fflush(stderr);
  std::abort();
}

void ReportMisuse(std::atomic<bool>* reported, const char* condition,
                  const char* file, unsigned line, const char* function,
                  const char* consequence) {
  // exchange sets the flag and returns its old value in one atomic step, so when several threads
  // arrive together only one prints.
  if (reported->exchange(true)) return;
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed; %s.\n", file, line,
               function, condition, consequence);
  std::fflush(stderr);
}

}  // namespace internal
}  // namespace pp

// The object layer's checks: a rule that our own code must keep, reported in
// the C library's assertion form (condition, file, line, function).
//
// PP_CHECK ends the process: it guards against programming errors of the
// module itself. PP_REPORT_MISUSE prints the same line once per site and lets
// the caller go on with a neutral value: it is for mistakes that page script
// can make (a string where a number is expected) and that must not stop the
// module.
#ifndef PPAPI_CPP_CHECK_H_
#define PPAPI_CPP_CHECK_H_

#include <atomic>

namespace pp {
namespace internal {

// Prints "<file>:<line>: <function>: Assertion `<condition>' failed." on
// standard error and aborts.
[[noreturn]] void CheckFailed(const char* condition, const char* file,
                              unsigned line, const char* function);

// Prints the assertion line followed by |consequence| on standard error,
// unless |*reported| is already set; sets it. The process goes on.
void ReportMisuse(std::atomic<bool>* reported, const char* condition,
                  const char* file, unsigned line, const char* function,
                  const char* consequence);

}  // namespace internal
}  // namespace pp

// |file|, |line| and |function| are given explicitly: they are part of the
// message text that tools and tests match, and they name the rule rather than
// wherever the check happens to sit in the source.
#define PP_CHECK(condition, file, line, function) \
  ((condition)                                    \
       ? static_cast<void>(0)                     \
       : ::pp::internal::CheckFailed(#condition, file, line, function))

#define PP_REPORT_MISUSE(condition, file, line, function, consequence)        \
  do {                                                                        \
    static std::atomic<bool> pp_misuse_reported_{false};                      \
    ::pp::internal::ReportMisuse(&pp_misuse_reported_, condition, file, line, \
                                 function, consequence);                      \
  } while (0)

#endif  // PPAPI_CPP_CHECK_H_

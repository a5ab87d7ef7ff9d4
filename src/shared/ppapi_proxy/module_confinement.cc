// Arming the module's syscall filter as the host asked.
#include "src/shared/ppapi_proxy/module_confinement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/syscall_filter.h"

namespace ppapi_proxy {

namespace {

// Levels of the log's warnings and errors: written at every verbosity.
constexpr int32_t kLogWarning = -1;
constexpr int32_t kLogError = -2;

}  // namespace

// The match is exact and case-sensitive, and whatever is not recognised falls to the strictest
// mode: "Off" gives kRequired, not kOff.
SyscallFilterMode SyscallFilterModeFor(const char* value) {
  if (value == nullptr) return SyscallFilterMode::kRequired;
  if (std::strcmp(value, "off") == 0) return SyscallFilterMode::kOff;
  if (std::strcmp(value, "if-supported") == 0) {
    return SyscallFilterMode::kIfSupported;
  }
  return SyscallFilterMode::kRequired;
}

// GCC announces the address sanitizer with a macro and Clang through __has_feature. The second
// test is nested because a compiler without __has_feature could not parse it in a joint condition.
bool SyscallFilterBuilt() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The mode is looked at before the build, and both before any arming, so a sanitizer build returns
// true even when the filter is required. False comes only from a failed arming in kRequired mode.
bool ConfineModule() {
  const SyscallFilterMode mode =
      SyscallFilterModeFor(std::getenv("VESK_SYSCALL_FILTER"));
  if (mode == SyscallFilterMode::kOff) {
    vesk::VeskLog(kLogWarning, "syscall filter off (VESK_SYSCALL_FILTER)\n");
    return true;
  }
  if (!SyscallFilterBuilt()) {
    vesk::VeskLog(kLogWarning, "syscall filter not armed: sanitizer build\n");
    return true;
  }
  // The first local time reads the time zone file; afterwards the filter
  // refuses every open.
  vesk::TimeOfDay now;
  vesk::Runtime().time_of_day(&now);
  std::vector<int> writable = {1, 2};
  std::FILE* log_file = vesk::VeskLogGetStream()->file();
  // A log on descriptor 1 or 2 is already in the list. One on descriptor 5 makes it {1, 2, 5}.
  if (log_file != nullptr && fileno(log_file) > 2) {
    writable.push_back(fileno(log_file));
  }
  // Zero means armed; another value is an error number that strerror can put into words.
  const int error = vesk::ArmSyscallFilter(writable);
  if (error == 0) return true;
  if (mode == SyscallFilterMode::kIfSupported) {
    vesk::VeskLog(kLogWarning,
                  "syscall filter not armed (%s): the emulator does not "
                  "pass it on; the host filters the emulator instead\n",
                  std::strerror(error));
    return true;
  }
  vesk::VeskLog(kLogError, "cannot arm the syscall filter: %s\n",
                std::strerror(error));
  return false;
}

}  // namespace ppapi_proxy

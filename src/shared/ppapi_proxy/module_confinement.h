// The module process's confinement: arms the syscall filter once the log
// has started, before the browser's connection is accepted.
//
// The host decides through the module's environment, which it builds:
//   VESK_SYSCALL_FILTER unset (or any other value)  the filter is required;
//                          a module that cannot arm it does not start.
//   VESK_SYSCALL_FILTER=if-supported   armed where the system allows; where
//                          it does not (qemu-i386 keeps a guest's filter
//                          from the kernel; the host filters the emulator
//                          itself instead) the module says so in its log
//                          and runs without it.
//   VESK_SYSCALL_FILTER=off            not armed (for debugging with tools
//                          that need more calls); said in the log.
// The sanitizer build never arms it: the leak checker traces the process at
// exit, a call only an attack makes otherwise.
#ifndef SRC_SHARED_PPAPI_PROXY_MODULE_CONFINEMENT_H_
#define SRC_SHARED_PPAPI_PROXY_MODULE_CONFINEMENT_H_

namespace ppapi_proxy {

enum class SyscallFilterMode { kRequired, kIfSupported, kOff };

// The mode for the value of VESK_SYSCALL_FILTER (null when unset).
SyscallFilterMode SyscallFilterModeFor(const char* value);

// True when this build can arm the filter at all.
bool SyscallFilterBuilt();

// Arms the filter as the environment asks. False when it was required and
// could not be armed (the reason is in the log): the module must not run.
bool ConfineModule();

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_MODULE_CONFINEMENT_H_

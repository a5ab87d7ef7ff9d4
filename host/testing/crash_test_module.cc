// A module that dies of a fault in a function of its own, for the tests of
// the host's crash reports: PPP_InitializeModule calls CrashNow, which
// writes through a null pointer. It is a whole module program (the proxy's
// start-up, with its crash handler, and its syscall filter), so that the
// report is made as every module makes it.
#include "ppapi/c/ppp.h"

namespace {

// Read through a volatile, so that the compiler cannot see the null and
// turn the store into a trap instruction.
int* volatile crash_target = nullptr;

}  // namespace

// Out of line and not static, so that it is a frame of its own with its
// own name in the symbol table.
__attribute__((noinline)) void CrashNow() { *crash_target = 1; }

extern "C" {

int32_t PPP_InitializeModule(PP_Module, PPB_GetInterface) {
  CrashNow();
  return 0;
}

void PPP_ShutdownModule(void) {}

const void* PPP_GetInterface(const char*) { return nullptr; }

}  // extern "C"

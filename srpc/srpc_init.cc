// SRPC start-up, shutdown and the environment switches.
#include "srpc/srpc_init.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "srpc/message_channel.h"
#include "srpc/srpc_debug.h"

namespace vesk {

bool VeskSrpcModuleInit() {
  SetFragmentDataLimit(kFragmentDataLimit);
  return true;
}

void VeskSrpcModuleShutdown() {}

namespace {

// -1 until the environment is read, then 0 (off) or 1 (on).
std::atomic<int> debug_state{-1};

}  // namespace

bool SrpcDebugFromEnvironment() {
  return std::getenv("VESK_SRPC_DEBUG") != nullptr;
}

bool SrpcDebugEnabled() {
  int state = debug_state.load(std::memory_order_relaxed);
  if (state < 0) {
    // Two threads reading it first store the same answer.
    state = SrpcDebugFromEnvironment() ? 1 : 0;
    debug_state.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

void SrpcDebugOverrideForTesting(bool enabled) {
  debug_state.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

bool SrpcStandaloneRequested() {
  return std::getenv("VESK_SRPC_STANDALONE") != nullptr;
}

void SrpcDebugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace vesk

// The SRPC debug output switch and printer, shared by the SRPC sources.
#ifndef SRPC_SRPC_DEBUG_H_
#define SRPC_SRPC_DEBUG_H_

#include "srpc/srpc_init.h"

namespace vesk {

// Writes one formatted text to standard output and flushes it. Callers check
// SrpcDebugEnabled() first (SRPC_DEBUG does), so that arguments cost nothing
// while debugging is off.
void SrpcDebugPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// What VESK_SRPC_DEBUG says right now (SrpcDebugEnabled keeps the first
// answer).
bool SrpcDebugFromEnvironment();

// Tests switch the debug output on and off to check its texts.
void SrpcDebugOverrideForTesting(bool enabled);

}  // namespace vesk

#define SRPC_DEBUG(...)                     \
  do {                                      \
    if (::vesk::SrpcDebugEnabled()) {       \
      ::vesk::SrpcDebugPrintf(__VA_ARGS__); \
    }                                       \
  } while (0)

#endif  // SRPC_SRPC_DEBUG_H_

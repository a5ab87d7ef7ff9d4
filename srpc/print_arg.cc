// The debug form of one argument record.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "srpc/srpc_debug.h"
#include "srpc/srpc_types.h"

namespace vesk {
namespace {

// Elements of an array record, read without assuming the buffer's alignment.
template <typename T>
T ElementAt(const SrpcArg* arg, uint32_t index) {
  T element;
  std::memcpy(&element,
              static_cast<const uint8_t*>(arg->data) +
                  static_cast<size_t>(index) * sizeof(T),
              sizeof(T));
  return element;
}

// An array with elements but no buffer prints its count only.
uint32_t PrintableCount(const SrpcArg* arg) {
  return arg->data == nullptr ? 0 : arg->value.count;
}

}  // namespace

void PrintArg(const SrpcArg* arg) {
  if (!SrpcDebugEnabled() || arg == nullptr) return;
  switch (arg->tag) {
    case kArgBool:
      SrpcDebugPrintf("b(%d)", arg->value.b);
      break;
    case kArgInt:
      SrpcDebugPrintf("i(%ld)", static_cast<long>(arg->value.i));
      break;
    case kArgLong:
      SrpcDebugPrintf("l(%lld)", static_cast<long long>(arg->value.l));
      break;
    case kArgDouble:
      SrpcDebugPrintf("d(%f)", arg->value.d);
      break;
    case kArgHandle:
      SrpcDebugPrintf("h(%p)", reinterpret_cast<void*>(
                                   static_cast<intptr_t>(arg->value.h)));
      break;
    case kArgString:
      SrpcDebugPrintf("s(\"%s\")", arg->data == nullptr
                                       ? "(null)"
                                       : static_cast<const char*>(arg->data));
      break;
    case kArgCharArray: {
      SrpcDebugPrintf("C(%lu,", static_cast<unsigned long>(arg->value.count));
      uint32_t count = PrintableCount(arg);
      for (uint32_t i = 0; i < count; ++i) {
        SrpcDebugPrintf("%c", ElementAt<char>(arg, i));
      }
      SrpcDebugPrintf(")");
      break;
    }
    case kArgDoubleArray: {
      SrpcDebugPrintf("D(%lu", static_cast<unsigned long>(arg->value.count));
      uint32_t count = PrintableCount(arg);
      for (uint32_t i = 0; i < count; ++i) {
        SrpcDebugPrintf(",%f", ElementAt<double>(arg, i));
      }
      SrpcDebugPrintf(")");
      break;
    }
    case kArgIntArray: {
      SrpcDebugPrintf("I(%lu", static_cast<unsigned long>(arg->value.count));
      uint32_t count = PrintableCount(arg);
      for (uint32_t i = 0; i < count; ++i) {
        SrpcDebugPrintf(",%ld", static_cast<long>(ElementAt<int32_t>(arg, i)));
      }
      SrpcDebugPrintf(")");
      break;
    }
    case kArgLongArray: {
      SrpcDebugPrintf("L(%lu", static_cast<unsigned long>(arg->value.count));
      uint32_t count = PrintableCount(arg);
      for (uint32_t i = 0; i < count; ++i) {
        SrpcDebugPrintf(",%lld",
                        static_cast<long long>(ElementAt<int64_t>(arg, i)));
      }
      SrpcDebugPrintf(")");
      break;
    }
    case kArgObject:
      SrpcDebugPrintf("o(%p)", arg->data);
      break;
    case kArgNone:
      SrpcDebugPrintf("X()");
      break;
  }
}

}  // namespace vesk

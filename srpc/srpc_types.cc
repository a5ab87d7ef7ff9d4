// Argument records and vectors, element sizes and result-code texts.
#include "srpc/srpc_types.h"

#include <cstdlib>
#include <cstring>

namespace vesk {

// Takes a plain number instead of the enum, so a code from a peer can be passed in unchecked.
// Values without a case leave the switch and reach the last return.
const char* VeskSrpcErrorString(uint32_t code) {
  switch (code) {
    case SRPC_OK:
      return "No error";
    case SRPC_BREAK:
      return "Break out of server RPC loop";
    case SRPC_MESSAGE_TRUNCATED:
      return "Received message was shorter than expected";
    case SRPC_NO_MEMORY:
      return "Out of memory";
    case SRPC_PROTOCOL_MISMATCH:
      return "Client and server have different protocol versions";
    case SRPC_BAD_RPC_NUMBER:
      return "No method for the given rpc number";
    case SRPC_BAD_ARG_TYPE:
      return "Bad argument type received";
    case SRPC_TOO_FEW_ARGS:
      return "Too few arguments (fewer than declared)";
    case SRPC_TOO_MANY_ARGS:
      return "Too many arguments (more than VESK_SRPC_MAX_ARGS or declared)";
    case SRPC_IN_TYPE_MISMATCH:
      return "Input argument type mismatch";
    case SRPC_OUT_TYPE_MISMATCH:
      return "Output argument type mismatch";
    case SRPC_INTERNAL_ERROR:
      return "Internal error in rpc method";
    case SRPC_APP_ERROR:
      return "Rpc application returned an error";
  }
  return "Unrecognized VeskSrpcError value";
}

void InitArg(SrpcArg* arg) { std::memset(arg, 0, sizeof(*arg)); }

ArgVector AllocArgVector(uint32_t n) {
  // With n held to 128, neither n + 1 nor the byte sizes below can overflow.
  if (n > VESK_SRPC_MAX_ARGS) return nullptr;
  SrpcArg* records = nullptr;
  if (n > 0) {
    records = static_cast<SrpcArg*>(std::calloc(n, sizeof(SrpcArg)));
    if (records == nullptr) return nullptr;
  }
  ArgVector vector =
      static_cast<ArgVector>(std::calloc(n + 1, sizeof(SrpcArg*)));
  if (vector == nullptr) {
    // For n == 0 this frees nullptr, which does nothing.
    std::free(records);
    return nullptr;
  }
  // Slot 0 must keep pointing at the start of the block, because FreeArgVector finds the block
  // through it.
  for (uint32_t i = 0; i < n; ++i) vector[i] = &records[i];
  vector[n] = nullptr;
  // With n == 0 there is no record block; FreeArgVector then frees only the
  // pointer array.
  return vector;
}

void FreeArgVector(ArgVector vector) {
  if (vector == nullptr) return;
  std::free(vector[0]);  // the record block (nullptr for an empty vector)
  std::free(vector);
}

bool AllocArgs(SrpcArg** slots, uint32_t n) {
  // Clearing comes before the limit check, so a refused n still leaves NULL slots. For n = 3 it
  // clears slots 0 to 3, the last being the terminator; for n = 129 the second bound stops it at
  // slot 128.
  for (uint32_t i = 0; i <= n && i < kArgSlots; ++i) slots[i] = nullptr;
  if (n > VESK_SRPC_MAX_ARGS) return false;
  if (n == 0) return true;
  SrpcArg* records = static_cast<SrpcArg*>(std::calloc(n, sizeof(SrpcArg)));
  if (records == nullptr) return false;
  for (uint32_t i = 0; i < n; ++i) slots[i] = &records[i];
  return true;
}

void FreeArgs(SrpcArg** slots) {
  if (slots == nullptr) return;
  // Kept aside because the loop clears slot 0 before the block is freed.
  SrpcArg* block = slots[0];
  for (uint32_t i = 0; i < kArgSlots && slots[i] != nullptr; ++i) {
    SrpcArg* arg = slots[i];
    // The tag alone decides whether data is freed, so a payload must be malloc() memory stored
    // under its array or string letter. A record still at tag 0 has size 0 and is skipped.
    if (ArgElementSize(arg->tag) != 0) {
      std::free(arg->data);
      arg->data = nullptr;
    }
    slots[i] = nullptr;
  }
  std::free(block);
}

// The 0 answer also serves as the test for "no payload" in FreeArgs.
uint32_t ArgElementSize(uint32_t letter) {
  switch (letter) {
    case kArgCharArray:
    case kArgString:
      return 1;
    case kArgIntArray:
      return 4;
    case kArgDoubleArray:
    case kArgLongArray:
      return 8;
  }
  return 0;
}

bool IsCallLetter(uint32_t letter) {
  switch (letter) {
    case kArgBool:
    case kArgCharArray:
    case kArgDouble:
    case kArgDoubleArray:
    case kArgHandle:
    case kArgInt:
    case kArgIntArray:
    case kArgLong:
    case kArgLongArray:
    case kArgString:
      return true;
  }
  return false;
}

// The count is checked before the slot is read, so slot 128 is never touched, even in a full
// vector.
uint32_t ArgVectorCount(const ArgVector vector) {
  if (vector == nullptr) return 0;
  uint32_t count = 0;
  while (count < VESK_SRPC_MAX_ARGS && vector[count] != nullptr) ++count;
  return count;
}

}  // namespace vesk

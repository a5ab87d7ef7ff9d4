// The client side of a channel: one call with argument vectors, the same
// call from a variable argument list, and the lookup of a call by its
// signature.
#include <cstdlib>
#include <cstring>

#include "platform/runtime.h"
#include "srpc/rpc_internal.h"
#include "srpc/srpc_debug.h"
#include "srpc/srpc_service.h"

namespace vesk {
namespace {

// Stands in for a missing vector: no records.
SrpcArg* empty_vector[1] = {nullptr};

// Whether |vector| holds one record per letter, each tagged with its letter,
// every letter one of the ten call letters, and nothing after them.
bool VectorMatches(const ArgVector vector, const char* letters) {
  size_t count = std::strlen(letters);
  // Bounds the index used below, including the read of the terminator at `count`.
  if (count > VESK_SRPC_MAX_ARGS) return false;
  for (size_t i = 0; i < count; ++i) {
    uint32_t letter = static_cast<uint8_t>(letters[i]);
    // The null test comes first: in a vector shorter than the letters it stops at the terminator,
    // before a tag is read through it or a slot beyond it is touched.
    if (vector[i] == nullptr || !IsCallLetter(letter) ||
        vector[i]->tag != letter) {
      return false;
    }
  }
  // Refuses extra records: for the letters "ii", slot 2 must be the terminator.
  return vector[count] == nullptr;
}

void PrintArgs(const char* prefix, const ArgVector vector) {
  // Returns before any argument is formatted, so calls cost nothing extra when debugging is off.
  if (!SrpcDebugEnabled()) return;
  for (uint32_t i = 0; i < VESK_SRPC_MAX_ARGS && vector[i] != nullptr; ++i) {
    SrpcDebugPrintf("%s%d: ", prefix, static_cast<int>(i));
    PrintArg(vector[i]);
    SrpcDebugPrintf("\n");
  }
}

}  // namespace

// Both vectors are checked against the client service's types before anything is sent, so a
// mismatch never reaches the peer. The outputs serve twice: they go out with the request to
// describe the wanted results, with array counts as capacities, and are then filled from the
// response. Their tags must therefore be set by the caller.
VeskSrpcError InvokeV(SrpcChannel* channel, uint32_t rpc_number,
                      ArgVector inputs, ArgVector outputs) {
  SRPC_DEBUG("VK:   SRPC: InvokeV(channel %p, rpc number %lu)\n",
             static_cast<void*>(channel),
             static_cast<unsigned long>(rpc_number));
  // A null vector becomes a list with only its terminator, which matches a method that has no
  // arguments on that side.
  if (inputs == nullptr) inputs = empty_vector;
  if (outputs == nullptr) outputs = empty_vector;
  const char* name = nullptr;
  const char* input_types = nullptr;
  const char* output_types = nullptr;
  if (channel == nullptr ||
      !MethodNameAndTypes(channel->client, rpc_number, &name, &input_types,
                          &output_types)) {
    SRPC_DEBUG("VK:   SRPC: InvokeV: bad rpc number\n");
    return SRPC_BAD_RPC_NUMBER;
  }
  if (!VectorMatches(inputs, input_types)) return SRPC_IN_TYPE_MISMATCH;
  if (!VectorMatches(outputs, output_types)) return SRPC_OUT_TYPE_MISMATCH;
  SRPC_DEBUG("VK:   SRPC: InvokeV(channel %p, rpc %lu '%s')\n",
             static_cast<void*>(channel),
             static_cast<unsigned long>(rpc_number), name);
  PrintArgs("VK:   SRPC: args ", inputs);

  RpcRecord record;
  std::memset(&record, 0, sizeof(record));
  record.protocol_version = kSrpcProtocolVersion;
  record.request_id = channel->next_request_id;
  record.rpc_number = rpc_number;
  record.result = SRPC_OK;
  record.channel = channel;
  // The wait below receives only the channel and this record, so this pointer is how the results
  // reach the caller's vector.
  record.results = outputs;
  record.keep_serving = true;

  SRPC_DEBUG("VK:   SRPC: VeskSrpcRequestWrite(%lu)\n",
             static_cast<unsigned long>(rpc_number));
  record.is_request = 1;
  // A channel without a message channel, as a failed InitClientChannel leaves it, takes the same
  // path as a failed send.
  int32_t sent =
      channel->message_channel == nullptr
          ? kFramingInvalid
          : SrpcSendMessage(&record, inputs, outputs, channel->message_channel);
  if (sent < 0) {
    SRPC_DEBUG("VK:   SRPC: VeskSrpcRequestWrite(%lu) failed\n",
               static_cast<unsigned long>(rpc_number));
    SRPC_DEBUG("VK:   SRPC: InvokeV: rpc request send failed\n");
    return SRPC_INTERNAL_ERROR;
  }
  SRPC_DEBUG(
      "VK:   SRPC: InvokeV(channel %p, rpc %lu '%s') waiting for "
      "response...\n",
      static_cast<void*>(channel), static_cast<unsigned long>(rpc_number),
      name);
  // A handle result names a descriptor only once a response delivers one.
  for (uint32_t i = 0; outputs[i] != nullptr; ++i) {
    if (outputs[i]->tag == kArgHandle) {
      outputs[i]->value.raw = 0;
      // If the wait ends without a descriptor, the -1 leaves CallVariadic nothing to close, since
      // it closes only values from 0 up.
      outputs[i]->value.h = -1;
    }
  }
  VeskSrpcRpcWait(channel, &record);
  SRPC_DEBUG("VK:   SRPC: InvokeV: received response (%d, %s)\n",
             static_cast<int>(record.result),
             VeskSrpcErrorString(record.result));
  PrintArgs("VK:   SRPC: rets ", outputs);
  return record.result;
}

// The method's type letters decide how the argument list is read: the inputs in order, then the
// outputs. An array takes two arguments, so "echo:C:C" expects a uint32_t count, a data pointer, a
// uint32_t* and a buffer. A caller whose arguments differ from the letters causes undefined
// behaviour, as nothing here can check them.
VeskSrpcError CallVariadic(SrpcChannel* channel, uint32_t rpc_number,
                           va_list args) {
  const char* name = nullptr;
  const char* input_types = nullptr;
  const char* output_types = nullptr;
  if (channel == nullptr ||
      !MethodNameAndTypes(channel->client, rpc_number, &name, &input_types,
                          &output_types)) {
    return SRPC_BAD_RPC_NUMBER;
  }
  const size_t input_count = std::strlen(input_types);
  const size_t output_count = std::strlen(output_types);
  // The two arrays of result pointers below have VESK_SRPC_MAX_ARGS slots, so a longer type string
  // must stop here.
  if (input_count > VESK_SRPC_MAX_ARGS || output_count > VESK_SRPC_MAX_ARGS) {
    return SRPC_APP_ERROR;
  }
  ArgVector inputs = AllocArgVector(static_cast<uint32_t>(input_count));
  ArgVector outputs = AllocArgVector(static_cast<uint32_t>(output_count));
  if (inputs == nullptr || outputs == nullptr) {
    FreeArgVector(inputs);
    FreeArgVector(outputs);
    return SRPC_NO_MEMORY;
  }
  VeskSrpcError result = SRPC_OK;
  // An unknown letter ends the loop at once: the width of its argument is not known, so the ones
  // after it cannot be read.
  for (size_t i = 0; i < input_count && result == SRPC_OK; ++i) {
    SrpcArg* arg = inputs[i];
    arg->tag = static_cast<uint8_t>(input_types[i]);
    switch (arg->tag) {
      case kArgBool:
        // A bool passed through variable arguments arrives as an int; values such as 5 are reduced
        // to 1.
        arg->value.b = va_arg(args, int) != 0 ? 1 : 0;
        break;
      case kArgInt:
        arg->value.i = va_arg(args, int32_t);
        break;
      case kArgHandle:
        arg->value.h = va_arg(args, int);
        break;
      case kArgDouble:
        arg->value.d = va_arg(args, double);
        break;
      case kArgLong:
        arg->value.l = va_arg(args, int64_t);
        break;
      case kArgString:
        arg->data = const_cast<char*>(va_arg(args, const char*));
        break;
      case kArgCharArray:
      case kArgDoubleArray:
      case kArgIntArray:
      case kArgLongArray:
        arg->value.count = va_arg(args, uint32_t);
        arg->data = const_cast<void*>(va_arg(args, const void*));
        break;
      default:
        result = SRPC_APP_ERROR;
    }
  }
  // Where the results go, in output order.
  void* result_at[VESK_SRPC_MAX_ARGS] = {};
  // An array output sets only `count_at` and any other output only `result_at`; the copying loop
  // tells them apart by that.
  uint32_t* count_at[VESK_SRPC_MAX_ARGS] = {};
  for (size_t i = 0; i < output_count && result == SRPC_OK; ++i) {
    SrpcArg* arg = outputs[i];
    arg->tag = static_cast<uint8_t>(output_types[i]);
    switch (arg->tag) {
      case kArgBool:
      case kArgInt:
      case kArgHandle:
      case kArgDouble:
      case kArgLong:
      case kArgString:
        result_at[i] = va_arg(args, void*);
        break;
      case kArgCharArray:
      case kArgDoubleArray:
      case kArgIntArray:
      case kArgLongArray:
        count_at[i] = va_arg(args, uint32_t*);
        // The count goes both ways: 100 on entry is the capacity, and if 10 elements come back the
        // caller's variable becomes 10. A null count pointer means a capacity of 0.
        arg->value.count = count_at[i] == nullptr ? 0 : *count_at[i];
        // The record points straight at the caller's buffer, so array data needs no copy after the
        // call.
        arg->data = va_arg(args, void*);
        break;
      default:
        result = SRPC_APP_ERROR;
    }
  }
  if (result == SRPC_OK) {
    result = InvokeV(channel, rpc_number, inputs, outputs);
    // Runs after a failed call too, because string and handle results must still be handed over or
    // released.
    for (size_t i = 0; i < output_count; ++i) {
      const SrpcArg* arg = outputs[i];
      if (count_at[i] != nullptr) {
        *count_at[i] = arg->value.count;
        continue;
      }
      if (arg->tag == kArgHandle) {
        // Only a completed call hands a descriptor to the caller; one that
        // nobody takes is closed here.
        const bool handed_over = result == SRPC_OK && result_at[i] != nullptr;
        if (!handed_over && arg->value.h >= 0) Runtime().close(arg->value.h);
        if (result_at[i] != nullptr) {
          *static_cast<int*>(result_at[i]) = handed_over ? arg->value.h : -1;
        }
        continue;
      }
      if (result_at[i] == nullptr) {
        if (arg->tag == kArgString) std::free(arg->data);  // nobody takes it
        continue;
      }
      switch (arg->tag) {
        // The caller's variable for a bool must be a full int, as that is the width written.
        case kArgBool:
          *static_cast<int*>(result_at[i]) = arg->value.b != 0 ? 1 : 0;
          break;
        case kArgInt:
          *static_cast<int32_t*>(result_at[i]) = arg->value.i;
          break;
        case kArgDouble:
          *static_cast<double*>(result_at[i]) = arg->value.d;
          break;
        case kArgLong:
          *static_cast<int64_t*>(result_at[i]) = arg->value.l;
          break;
        // Ownership of the string passes to the caller, who releases it with std::free, just as
        // the branch above does when no pointer was given.
        case kArgString:
          *static_cast<char**>(result_at[i]) = static_cast<char*>(arg->data);
          break;
      }
    }
  }
  // The data pointers in these records belong to the caller or have been handed over by now, so
  // only the vectors are released.
  FreeArgVector(inputs);
  FreeArgVector(outputs);
  return result;
}

VeskSrpcError CallByNumber(SrpcChannel* channel, uint32_t rpc_number, ...) {
  va_list args;
  va_start(args, rpc_number);
  // CallVariadic consumes the list, so after it returns `args` may only be passed to va_end.
  VeskSrpcError result = CallVariadic(channel, rpc_number, args);
  va_end(args);
  return result;
}

VeskSrpcError CallBySignatureV(SrpcChannel* channel, const char* signature,
                               va_list args) {
  if (channel == nullptr) return SRPC_APP_ERROR;
  int32_t rpc_number = FindMethodBySignature(channel->client, signature);
  // Tested before the cast, which would turn -1 into method number 4294967295. An unknown
  // signature gives SRPC_APP_ERROR, whereas an unknown number in CallByNumber gives
  // SRPC_BAD_RPC_NUMBER.
  if (rpc_number < 0) return SRPC_APP_ERROR;
  return CallVariadic(channel, static_cast<uint32_t>(rpc_number), args);
}

// The signature is the whole "name:inputs:outputs" text, and the arguments follow in the order
// CallVariadic reads them: "none::i" takes a single int32_t*.
VeskSrpcError CallBySignature(SrpcChannel* channel, const char* signature,
                              ...) {
  va_list args;
  va_start(args, signature);
  VeskSrpcError result = CallBySignatureV(channel, signature, args);
  va_end(args);
  return result;
}

}  // namespace vesk

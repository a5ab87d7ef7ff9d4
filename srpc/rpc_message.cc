// The RPC message layout over the framing layer: writing requests and
// responses, and reading a request or a response into argument records.
//
// Layout: the 28-byte header, the templates (requests only), the values'
// 16-byte fixed parts, then the payloads of arrays and strings in order; the
// descriptors of 'h' values ride along as attached descriptors. The header
// and all fixed parts must lie in the first fragment, where they are peeked
// at before anything is allocated.
#include <cstdlib>
#include <cstring>

#include "srpc/framing_internal.h"
#include "srpc/rpc_internal.h"
#include "srpc/srpc_debug.h"

namespace vesk {
namespace {

// The header and every fixed part of one message, contiguous.
constexpr uint32_t kMaxHeadSize =
    kRpcHeaderSize + 2 * VESK_SRPC_MAX_ARGS * kArgFixedSize;
// Header, 128 templates, 128 values and 128 payloads.
constexpr uint32_t kMaxEntries = 1 + 3 * VESK_SRPC_MAX_ARGS;

struct WireArg {
  uint32_t tag;
  uint32_t reserved;
  uint64_t value;
};
static_assert(sizeof(WireArg) == kArgFixedSize, "fixed part is 16 bytes");

bool IsWideScalar(uint32_t tag) { return tag == kArgDouble || tag == kArgLong; }

// The wire value of a record: 32-bit kinds keep their low half only.
uint64_t WireValue(uint32_t tag, const SrpcValue& value) {
  if (IsWideScalar(tag)) return value.raw;
  if (tag == kArgBool || tag == kArgInt || tag == kArgHandle ||
      ArgElementSize(tag) != 0) {
    return value.raw & 0xFFFFFFFFu;
  }
  return value.raw;
}

void PutFixed(uint8_t* at, uint32_t tag, uint64_t value) {
  WireArg wire{tag, 0, value};
  std::memcpy(at, &wire, sizeof(wire));
}

// Reads a fixed part into a record (data stays as it is).
void GetFixed(const uint8_t* at, SrpcArg* arg) {
  WireArg wire;
  std::memcpy(&wire, at, sizeof(wire));
  arg->tag = wire.tag;
  arg->reserved = 0;
  arg->value.raw =
      IsWideScalar(wire.tag) ? wire.value : (wire.value & 0xFFFFFFFFu);
}

// Bytes of an array payload, or -1 when they do not fit 32 bits.
int64_t PayloadBytes(uint32_t tag, uint32_t count) {
  uint64_t bytes = static_cast<uint64_t>(count) * ArgElementSize(tag);
  return bytes > UINT32_MAX ? -1 : static_cast<int64_t>(bytes);
}

// Peeks the header and |fixed_count| fixed parts into |head|; true when the
// first fragment held them all.
bool PeekHead(MessageChannel* channel, uint8_t* head, uint32_t fixed_count) {
  uint32_t size = kRpcHeaderSize + fixed_count * kArgFixedSize;
  ByteRange range{head, size};
  MessageHeader header{&range, 1, nullptr, 0, 0};
  int32_t peeked = Peek(channel, &header);
  return peeked >= 0 && static_cast<uint32_t>(peeked) >= size;
}

// Counts |bytes| that the peer's numbers make us allocate against the limit
// of one message; false once the message would pass it.
bool WithinAllocationLimit(int64_t bytes, uint64_t* allocation) {
  *allocation += static_cast<uint64_t>(bytes);
  return *allocation <= kSrpcMaxMessageAllocation;
}

// A buffer for a received string of |bytes| bytes and one more, always NUL,
// so that the text ends even when the peer's bytes do not; null when memory
// runs out.
char* NewReceivedString(int64_t bytes) {
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + 1));
  if (text != nullptr) text[bytes] = '\0';
  return text;
}

// Receives the whole message whose header and fixed parts were peeked into
// |head| (|head_size| bytes; the second copy lands there again) with the
// payloads going to entries[1, entry_count). Up to VESK_SRPC_MAX_ARGS
// descriptors land in |descs| and their number in *delivered. Returns the
// bytes received, or a negative error with no descriptor left open.
int32_t ReceiveMessage(const char* caller, MessageChannel* channel,
                       uint8_t* head, uint32_t head_size, ByteRange* entries,
                       uint32_t entry_count, int32_t* descs,
                       uint32_t* delivered) {
  entries[0] = ByteRange{head, head_size};
  int64_t expected = SumLengths(entries, entry_count);
  MessageHeader header{entries, entry_count, descs, VESK_SRPC_MAX_ARGS, 0};
  int32_t received = Receive(channel, &header);
  SRPC_DEBUG("%s: recv: expected to receive %d, receive returned %d\n", caller,
             static_cast<int>(expected), received);
  if (received < 0) return received;
  if (expected < 0 || received < expected) {
    CloseDescriptors(descs, header.descriptor_count);
    return kFramingIoError;
  }
  *delivered = header.descriptor_count;
  return received;
}

// Gives the |delivered| descriptors to the 'h' records among |args| in
// order and closes those beyond them, which have no owner. When fewer
// arrived than the records need, closes them all, changes no record and
// returns false.
bool HandOutDescriptors(SrpcArg* const* args, uint32_t count,
                        const int32_t* descs, uint32_t delivered) {
  uint32_t handles = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (args[i]->tag == kArgHandle) ++handles;
  }
  if (handles > delivered) {
    CloseDescriptors(descs, delivered);
    return false;
  }
  uint32_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (args[i]->tag != kArgHandle) continue;
    args[i]->value.raw = 0;
    args[i]->value.h = descs[next++];
  }
  CloseDescriptors(descs + next, delivered - next);
  return true;
}

}  // namespace

int32_t SrpcSendMessage(RpcRecord* record, ArgVector values,
                        ArgVector templates, MessageChannel* channel) {
  const bool request = record->is_request != 0;
  const uint32_t value_count = ArgVectorCount(values);
  const uint32_t template_count = request ? ArgVectorCount(templates) : 0;
  record->value_count = value_count;
  record->template_count = template_count;
  SRPC_DEBUG("SrpcSendMessage: (%s), values %d templates %d\n",
             request ? "request" : "response", static_cast<int>(value_count),
             static_cast<int>(template_count));
  if (values == nullptr) return kFramingInvalid;

  uint8_t head[kMaxHeadSize];
  ByteRange entries[kMaxEntries];
  int32_t descs[VESK_SRPC_MAX_ARGS];
  uint32_t entry_count = 1;
  uint32_t desc_count = 0;
  uint32_t head_size = kRpcHeaderSize;
  int64_t expected = 0;
  for (uint32_t i = 0; i < template_count; ++i) {
    const SrpcArg* arg = templates[i];
    PutFixed(head + head_size, arg->tag, WireValue(arg->tag, arg->value));
    head_size += kArgFixedSize;
  }
  for (uint32_t i = 0; i < value_count; ++i) {
    SrpcArg* arg = values[i];
    if (arg->tag == kArgString) {
      // A missing text goes out as the empty string.
      const char* text =
          arg->data == nullptr ? "" : static_cast<const char*>(arg->data);
      size_t length = std::strlen(text) + 1;
      if (length > INT32_MAX) return kFramingIoError;
      arg->value.raw = 0;
      arg->value.count = static_cast<uint32_t>(length);
      entries[entry_count++] =
          ByteRange{const_cast<char*>(text), arg->value.count};
      expected += length;
    } else if (ArgElementSize(arg->tag) != 0) {
      int64_t bytes = PayloadBytes(arg->tag, arg->value.count);
      if (bytes < 0) return kFramingIoError;
      if (bytes > 0) {
        if (arg->data == nullptr) return kFramingInvalid;
        entries[entry_count++] =
            ByteRange{arg->data, static_cast<uint32_t>(bytes)};
        expected += bytes;
      }
    } else if (arg->tag == kArgHandle) {
      descs[desc_count++] = arg->value.h;
    }
    PutFixed(head + head_size, arg->tag, WireValue(arg->tag, arg->value));
    head_size += kArgFixedSize;
  }
  uint32_t words[7] = {record->protocol_version, record->request_id,
                       record->is_request,       record->rpc_number,
                       record->result,           record->value_count,
                       record->template_count};
  std::memcpy(head, words, kRpcHeaderSize);
  entries[0] = ByteRange{head, head_size};
  expected += head_size;

  MessageHeader header{entries, entry_count, descs, desc_count, 0};
  int32_t sent = Send(channel, &header);
  SRPC_DEBUG("SrpcSendMessage: expected to send %d, send returned %d\n",
             static_cast<int>(expected), sent);
  if (sent < 0) return sent;
  if (sent < expected) return kFramingIoError;
  return sent;
}

int32_t RecvRequest(MessageChannel* channel, RpcRecord* record,
                    SrpcArg** inputs, SrpcArg** results) {
  const uint32_t template_count = record->template_count;
  const uint32_t value_count = record->value_count;
  bool allocated = AllocArgs(results, template_count);
  allocated = AllocArgs(inputs, value_count) && allocated;
  if (!allocated) {
    DiscardMessage(channel);
    return kFramingInvalid;
  }
  uint8_t head[kMaxHeadSize];
  if (!PeekHead(channel, head, template_count + value_count)) {
    // The fixed parts do not lie within the first fragment: the request
    // cannot be read, so it is consumed here rather than peeked forever.
    DiscardMessage(channel);
    return kFramingIoError;
  }
  const uint8_t* at = head + kRpcHeaderSize;
  for (uint32_t i = 0; i < template_count; ++i, at += kArgFixedSize) {
    GetFixed(at, results[i]);
  }
  for (uint32_t i = 0; i < value_count; ++i, at += kArgFixedSize) {
    GetFixed(at, inputs[i]);
  }
  const uint32_t head_size = static_cast<uint32_t>(at - head);

  // Everything allocated below is sized by the peer's numbers, so one
  // message may make us allocate at most kSrpcMaxMessageAllocation bytes.
  uint64_t allocation = 0;
  bool failed = false;
  for (uint32_t i = 0; i < template_count && !failed; ++i) {
    SrpcArg* arg = results[i];
    if (arg->tag == kArgString) {
      arg->value.count = 0;  // the handler allocates its string
      continue;
    }
    int64_t bytes = PayloadBytes(arg->tag, arg->value.count);
    if (bytes < 0) {
      failed = true;
    } else if (bytes > 0) {
      if (!WithinAllocationLimit(bytes, &allocation)) {
        failed = true;
      } else {
        // Zero-filled, so that a handler writing less sends no stale heap.
        arg->data = std::calloc(1, static_cast<size_t>(bytes));
        failed = arg->data == nullptr;
      }
    }
  }
  ByteRange entries[kMaxEntries];
  uint32_t entry_count = 1;
  for (uint32_t i = 0; i < value_count && !failed; ++i) {
    SrpcArg* arg = inputs[i];
    int64_t bytes = PayloadBytes(arg->tag, arg->value.count);
    if (bytes < 0) {
      failed = true;
    } else if (arg->tag == kArgString) {
      if (!WithinAllocationLimit(bytes + 1, &allocation)) {
        failed = true;
      } else {
        arg->data = NewReceivedString(bytes);
        failed = arg->data == nullptr;
      }
    } else if (bytes > 0) {
      if (!WithinAllocationLimit(bytes, &allocation)) {
        failed = true;
      } else {
        arg->data = std::malloc(static_cast<size_t>(bytes));
        failed = arg->data == nullptr;
      }
    }
    if (!failed && bytes > 0) {
      entries[entry_count++] =
          ByteRange{arg->data, static_cast<uint32_t>(bytes)};
    }
  }
  if (failed) {
    DiscardMessage(channel);
    return kFramingIoError;
  }

  // The header and fixed parts were taken from the peek; the second copy
  // that Receive delivers goes over them again.
  int32_t descs[VESK_SRPC_MAX_ARGS];
  uint32_t delivered = 0;
  int32_t received = ReceiveMessage("RecvRequest", channel, head, head_size,
                                    entries, entry_count, descs, &delivered);
  if (received < 0) return received;
  if (!HandOutDescriptors(inputs, value_count, descs, delivered)) {
    return kFramingIoError;
  }
  return received;
}

int32_t RecvResponse(MessageChannel* channel, RpcRecord* pending,
                     ArgVector results) {
  SRPC_DEBUG("RecvResponse\n");
  const uint32_t value_count = pending->value_count;
  if (results == nullptr || pending->is_request != 0 ||
      pending->template_count != 0 || value_count > VESK_SRPC_MAX_ARGS ||
      ArgVectorCount(results) != value_count) {
    DiscardMessage(channel);
    return kFramingInvalid;
  }
  SrpcArg* received_args[kArgSlots];
  if (!AllocArgs(received_args, value_count)) {
    DiscardMessage(channel);
    return kFramingInvalid;
  }
  uint8_t head[kMaxHeadSize];
  if (!PeekHead(channel, head, value_count)) {
    FreeArgs(received_args);
    DiscardMessage(channel);
    return kFramingIoError;
  }
  const uint8_t* at = head + kRpcHeaderSize;
  for (uint32_t i = 0; i < value_count; ++i, at += kArgFixedSize) {
    GetFixed(at, received_args[i]);
  }
  const uint32_t head_size = static_cast<uint32_t>(at - head);

  char* strings[VESK_SRPC_MAX_ARGS] = {};
  auto free_strings = [&strings, value_count]() {
    for (uint32_t i = 0; i < value_count; ++i) std::free(strings[i]);
  };
  ByteRange entries[1 + VESK_SRPC_MAX_ARGS];
  uint32_t entry_count = 1;
  uint64_t allocation = 0;
  bool failed = false;
  for (uint32_t i = 0; i < value_count && !failed; ++i) {
    const SrpcArg* got = received_args[i];
    SrpcArg* want = results[i];
    if (got->tag != want->tag) {
      failed = true;
      break;
    }
    int64_t bytes = PayloadBytes(got->tag, got->value.count);
    if (bytes < 0) {
      failed = true;
    } else if (got->tag == kArgString) {
      if (!WithinAllocationLimit(bytes + 1, &allocation)) {
        failed = true;
      } else {
        strings[i] = NewReceivedString(bytes);
        failed = strings[i] == nullptr;
        if (!failed && bytes > 0) {
          entries[entry_count++] =
              ByteRange{strings[i], static_cast<uint32_t>(bytes)};
        }
      }
    } else if (bytes > 0) {
      // Never more elements than the caller's buffer holds.
      if (got->value.count > want->value.count || want->data == nullptr) {
        failed = true;
      } else {
        entries[entry_count++] =
            ByteRange{want->data, static_cast<uint32_t>(bytes)};
      }
    }
  }
  if (failed) {
    free_strings();
    FreeArgs(received_args);
    DiscardMessage(channel);
    return kFramingIoError;
  }

  int32_t descs[VESK_SRPC_MAX_ARGS];
  uint32_t delivered = 0;
  int32_t received = ReceiveMessage("RecvResponse", channel, head, head_size,
                                    entries, entry_count, descs, &delivered);
  if (received < 0 ||
      !HandOutDescriptors(received_args, value_count, descs, delivered)) {
    free_strings();
    FreeArgs(received_args);
    return received < 0 ? received : kFramingIoError;
  }
  // The tags match, so each record takes the received value whole: a
  // handle's descriptor, a string's new buffer, an array's count.
  for (uint32_t i = 0; i < value_count; ++i) {
    results[i]->value.raw = received_args[i]->value.raw;
    if (results[i]->tag == kArgString) results[i]->data = strings[i];
  }
  FreeArgs(received_args);
  return received;
}

}  // namespace vesk

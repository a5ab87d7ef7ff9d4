// The message channel record, the buffered first fragment, and receiving:
// peeking at the next message's first fragment and reassembling a whole
// message from its fragments.
#include "srpc/message_channel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "srpc/framing_internal.h"
#include "srpc/srpc_debug.h"

namespace vesk {
namespace {

std::atomic<uint32_t> fragment_data_limit{0};

bool BufferEmpty(const MessageChannel* channel) {
  return channel->byte_count == 0 && channel->desc_count == 0;
}

void EmptyBuffer(MessageChannel* channel) {
  channel->byte_count = 0;
  channel->desc_count = 0;
}

// Reads one runtime message into the channel's buffer, to be peeked at.
// Returns 0, or -1 when it is shorter than the two length headers or came
// truncated (its descriptors are then closed).
int32_t MessageChannelBufferFirstFragment(MessageChannel* channel) {
  SRPC_DEBUG("VK:   MessageChannelBufferFirstFragment: waiting for message.\n");
  ByteRange range{channel->buffer, kMessageChannelBufferSize};
  MessageHeader message =
      RuntimeMessage(&range, 1, channel->descs, kFragmentDescriptorLimit);
  int32_t result = RuntimeResult(
      Runtime().receive_message(channel->descriptor, &message, 0));
  if (result < 16 || message.flags != 0) {
    SRPC_DEBUG("VK:   MessageChannelBufferFirstFragment: read failed (%d).\n",
               result);
    if (result >= 0) CloseDescriptors(channel->descs, message.descriptor_count);
    return kFramingNoBuffer;
  }
  SRPC_DEBUG(
      "VK:   MessageChannelBufferFirstFragment: buffered message: bytes %d, "
      "descs %d.\n",
      result, static_cast<int>(message.descriptor_count));
  channel->byte_count = static_cast<uint32_t>(result);
  channel->desc_count = message.descriptor_count;
  return 0;
}

// Hands the next runtime message to |header|: from the buffer when a first
// fragment is held there, otherwise straight from the socket (peeking
// buffers it first). Returns the bytes copied, or a negative error.
int32_t MessageChannelBufferRead(MessageChannel* channel, MessageHeader* header,
                                 bool peeking) {
  if (BufferEmpty(channel)) {
    if (!peeking) {
      return RuntimeResult(
          Runtime().receive_message(channel->descriptor, header, 0));
    }
    if (MessageChannelBufferFirstFragment(channel) != 0) {
      SRPC_DEBUG("VK:   MessageChannelBufferRead: couldn't buffer.\n");
      return kFramingNoBuffer;
    }
  }
  header->flags = 0;
  SRPC_DEBUG("VK:   MessageChannelBufferRead: channel->byte_count %d.\n",
             static_cast<int>(channel->byte_count));
  uint32_t copied = 0;
  for (uint32_t i = 0; i < header->entry_count; ++i) {
    SRPC_DEBUG("VK:   MessageChannelBufferRead: bytes %d chan %d.\n",
               static_cast<int>(copied), static_cast<int>(channel->byte_count));
    if (copied > channel->byte_count) {
      SRPC_DEBUG("VK:   MessageChannelBufferRead: overflow.\n");
      return kFramingNoBuffer;
    }
    uint32_t take =
        std::min(header->entries[i].length, channel->byte_count - copied);
    if (take > 0) {
      std::memcpy(header->entries[i].base, channel->buffer + copied, take);
    }
    copied += take;
    if (copied == channel->byte_count) {
      SRPC_DEBUG("VK:   MessageChannelBufferRead: break\n");
      break;
    }
  }
  if (copied < channel->byte_count) header->flags |= kMessageDataTruncated;
  uint32_t descs = std::min(channel->desc_count, header->descriptor_count);
  if (descs > 0) {
    std::memcpy(header->descriptors, channel->descs, sizeof(int32_t) * descs);
  }
  header->descriptor_count = descs;
  if (descs < channel->desc_count) {
    header->flags |= kMessageDescriptorsTruncated;
  }
  if (!peeking) {
    // The message is consumed: descriptors nobody took are closed here.
    CloseDescriptors(channel->descs + descs, channel->desc_count - descs);
    EmptyBuffer(channel);
  }
  return static_cast<int32_t>(copied);
}

// Where the next fragment's data goes inside the caller's list.
struct ScatterCursor {
  uint32_t entry = 0;
  uint32_t offset = 0;
};

// Moves the cursor over |byte_count| bytes of the list; false when the list
// ends first.
bool Advance(const MessageHeader* header, ScatterCursor* cursor,
             uint32_t byte_count) {
  while (byte_count > 0) {
    if (cursor->entry >= header->entry_count) return false;
    uint32_t left = header->entries[cursor->entry].length - cursor->offset;
    uint32_t take = std::min(left, byte_count);
    byte_count -= take;
    cursor->offset += take;
    if (cursor->offset == header->entries[cursor->entry].length) {
      ++cursor->entry;
      cursor->offset = 0;
    }
  }
  // Skip empty entries so that the cursor rests on room, if any.
  while (cursor->entry < header->entry_count &&
         header->entries[cursor->entry].length == cursor->offset) {
    ++cursor->entry;
    cursor->offset = 0;
  }
  return true;
}

// Moves the cursor over a fragment's declared data bytes; returns the flags
// of what did not fit: data beyond the caller's list (the cursor then rests
// at its end), or descriptors declared beyond |descs_received|.
uint32_t AccountFragment(const MessageHeader* header,
                         const LengthHeader& fragment, uint32_t descs_received,
                         ScatterCursor* cursor) {
  uint32_t flags = 0;
  if (!Advance(header, cursor, fragment.byte_count)) {
    flags |= kMessageDataTruncated;
  }
  if (fragment.desc_count > descs_received) {
    flags |= kMessageDescriptorsTruncated;
  }
  return flags;
}

// The caller's descriptor slots; none without an array to receive into.
uint32_t DescriptorSlots(const MessageHeader* header) {
  return header->descriptors == nullptr ? 0 : header->descriptor_count;
}

}  // namespace

uint32_t FragmentDataLimit() { return fragment_data_limit.load(); }

void SetFragmentDataLimit(uint32_t limit) { fragment_data_limit.store(limit); }

MessageChannel* MessageChannelNew(int32_t descriptor) {
  if (descriptor == -1) return nullptr;
  MessageChannel* channel = new (std::nothrow) MessageChannel;
  if (channel == nullptr) return nullptr;
  channel->descriptor = descriptor;
  EmptyBuffer(channel);
  return channel;
}

void MessageChannelDelete(MessageChannel* channel) {
  if (channel == nullptr) return;
  // Descriptors of a buffered fragment were never handed to anyone.
  CloseDescriptors(channel->descs, channel->desc_count);
  EmptyBuffer(channel);
  channel->descriptor = -1;
  delete channel;
}

int32_t Peek(MessageChannel* channel, MessageHeader* header) {
  RangeList list;
  if (!CopyAndAddIovs(header->entries, header->entry_count, &list)) {
    SRPC_DEBUG("VK:   Peek: CopyAndAddIovs failed.\n");
    return kFramingNoBuffer;
  }
  LengthHeader total;
  LengthHeader fragment;
  if (!PutLengthHeaders(&list, &total, &fragment)) {
    SRPC_DEBUG("VK:   Peek: header size overflow.\n");
    return kFramingInvalid;
  }
  MessageHeader message =
      RuntimeMessage(list.entries(), list.count(), header->descriptors,
                     DescriptorSlots(header));
  SRPC_DEBUG("VK:   Peek: read message bytes %d, descs %d.\n",
             static_cast<int>(channel->byte_count),
             static_cast<int>(channel->desc_count));
  int32_t result = MessageChannelBufferRead(channel, &message, true);
  if (result < 16) {
    SRPC_DEBUG("VK:   Peek: read failed (%d).\n", result);
    return result < 0 ? result : kFramingIoError;
  }
  header->flags = message.flags;
  header->descriptor_count = message.descriptor_count;
  SRPC_DEBUG("VK:   Peek: flags %x.\n", message.flags);
  if (!MessageLengthsAreSane(total, fragment, result,
                             message.descriptor_count)) {
    SRPC_DEBUG("VK:   Peek: message length mismatch.\n");
    return kFramingIoError;
  }
  return result - 16;
}

int32_t Receive(MessageChannel* channel, MessageHeader* header) {
  SRPC_DEBUG("VK:   Receive: waiting for message.\n");
  RangeList list;
  if (!CopyAndAddIovs(header->entries, header->entry_count, &list)) {
    SRPC_DEBUG("VK:   Receive: CopyAndAddIovs failed.\n");
    return kFramingInvalid;
  }
  LengthHeader total;
  LengthHeader fragment;
  if (!PutLengthHeaders(&list, &total, &fragment)) {
    SRPC_DEBUG("VK:   Receive: header size overflow.\n");
    return kFramingInvalid;
  }
  const uint32_t slots = DescriptorSlots(header);
  MessageHeader message =
      RuntimeMessage(list.entries(), list.count(), header->descriptors, slots);
  int32_t result = MessageChannelBufferRead(channel, &message, false);
  if (result < 16) {
    SRPC_DEBUG("VK:   Receive: read failed (%d).\n", result);
    if (result >= 0) {
      CloseDescriptors(header->descriptors, message.descriptor_count);
    }
    return result < 0 ? result : kFramingIoError;
  }
  if (!MessageLengthsAreSane(total, fragment, result,
                             message.descriptor_count)) {
    SRPC_DEBUG("VK:   Receive: first fragment descriptor check failed.\n");
    CloseDescriptors(header->descriptors, message.descriptor_count);
    return kFramingIoError;
  }
  SRPC_DEBUG("VK:   Receive: new message, bytes %d, descs %d.\n",
             static_cast<int>(total.byte_count),
             static_cast<int>(total.desc_count));
  SRPC_DEBUG("VK:   Receive: first fragment, bytes %d, descs %d.\n",
             static_cast<int>(fragment.byte_count),
             static_cast<int>(fragment.desc_count));

  // What the fragments declared, and what actually arrived. The list moves
  // by the declared bytes, so data always lands at its place in the message.
  uint32_t flags = message.flags;
  uint64_t declared_bytes = fragment.byte_count;
  uint64_t declared_descs = fragment.desc_count;
  int64_t received_bytes = result - 16;
  uint32_t delivered = message.descriptor_count;
  ScatterCursor cursor;
  flags |= AccountFragment(header, fragment, message.descriptor_count, &cursor);

  while (declared_bytes < total.byte_count ||
         declared_descs < total.desc_count) {
    // The fragment header, then the rest of the caller's list.
    uint32_t rest = header->entry_count - cursor.entry;
    list[1] = ByteRange{&fragment, sizeof(fragment)};
    if (rest > 0) {
      std::memcpy(list.entries() + 2, header->entries + cursor.entry,
                  sizeof(ByteRange) * rest);
      list[2].base = static_cast<uint8_t*>(list[2].base) + cursor.offset;
      list[2].length -= cursor.offset;
    }
    message =
        RuntimeMessage(list.entries() + 1, rest + 1,
                       header->descriptors + delivered, slots - delivered);
    if (SumLengths(message.entries, message.entry_count) < 0) {
      SRPC_DEBUG("VK:   Receive: header size overflow.\n");
      CloseDescriptors(header->descriptors, delivered);
      return kFramingInvalid;
    }
    result = RuntimeResult(
        Runtime().receive_message(channel->descriptor, &message, 0));
    if (result >= 0) delivered += message.descriptor_count;
    if (result < 8) {
      SRPC_DEBUG("VK:   Receive: read failed (%d).\n", result);
      CloseDescriptors(header->descriptors, delivered);
      return result < 0 ? result : kFramingIoError;
    }
    if (!FragmentLengthIsSane(fragment, result, message.descriptor_count)) {
      SRPC_DEBUG("VK:   Receive: other fragment descriptor check failed.\n");
      CloseDescriptors(header->descriptors, delivered);
      return kFramingIoError;
    }
    SRPC_DEBUG("VK:   Receive: next fragment, bytes %d, descs %d.\n",
               static_cast<int>(fragment.byte_count),
               static_cast<int>(fragment.desc_count));
    flags |= message.flags;
    declared_bytes += fragment.byte_count;
    declared_descs += fragment.desc_count;
    received_bytes += result - 8;
    flags |=
        AccountFragment(header, fragment, message.descriptor_count, &cursor);
  }
  SRPC_DEBUG("VK:   Receive: succeeded, read %d bytes and %d descs.\n",
             static_cast<int>(received_bytes),
             static_cast<int>(declared_descs));
  header->descriptor_count = delivered;
  header->flags = flags;
  return static_cast<int32_t>(received_bytes);
}

bool DropBufferedFragment(MessageChannel* channel) {
  if (BufferEmpty(channel)) return false;
  CloseDescriptors(channel->descs, channel->desc_count);
  EmptyBuffer(channel);
  return true;
}

int32_t DiscardMessage(MessageChannel* channel) {
  MessageHeader header = RuntimeMessage(nullptr, 0, nullptr, 0);
  return Receive(channel, &header);
}

}  // namespace vesk

// Sending one SRPC message as a run of fragments: each fragment is one
// runtime message whose gather list points straight into the caller's
// buffers, led by the length headers.
#include <algorithm>

#include "srpc/framing_internal.h"
#include "srpc/message_channel.h"
#include "srpc/srpc_debug.h"

namespace vesk {
namespace {

// Position inside the caller's list: entry index and bytes already sent of
// that entry.
struct Cursor {
  uint32_t entry = 0;
  uint32_t offset = 0;
};

// Appends to |out| (after |out_count| entries already there) the next
// |byte_count| bytes of |entries| starting at |cursor|, and advances the
// cursor over them. Zero-length entries are left out.
uint32_t AppendSlice(const ByteRange* entries, uint32_t entry_count,
                     Cursor* cursor, uint32_t byte_count, ByteRange* out,
                     uint32_t out_count) {
  while (byte_count > 0 && cursor->entry < entry_count) {
    const ByteRange& entry = entries[cursor->entry];
    uint32_t left = entry.length - cursor->offset;
    uint32_t take = std::min(left, byte_count);
    if (take > 0) {
      out[out_count].base = static_cast<uint8_t*>(entry.base) + cursor->offset;
      out[out_count].length = take;
      ++out_count;
    }
    byte_count -= take;
    cursor->offset += take;
    if (cursor->offset == entry.length) {
      ++cursor->entry;
      cursor->offset = 0;
    }
  }
  return out_count;
}

}  // namespace

int32_t Send(MessageChannel* channel, const MessageHeader* header) {
  RangeList list;
  if (channel == nullptr || header == nullptr ||
      (header->descriptor_count > 0 && header->descriptors == nullptr) ||
      !CopyAndAddIovs(header->entries, header->entry_count, &list)) {
    SRPC_DEBUG("VK:   Send: CopyAndAddIovs failed.\n");
    return kFramingInvalid;
  }
  LengthHeader total;
  LengthHeader fragment;
  if (!PutLengthHeaders(&list, &total, &fragment)) {
    SRPC_DEBUG("VK:   Send: header size overflow.\n");
    return kFramingInvalid;
  }
  int64_t total_bytes = SumLengths(header->entries, header->entry_count);
  if (total_bytes < 0) {
    SRPC_DEBUG("VK:   Send: HeaderTotalBytes failed.\n");
    return kFramingInvalid;
  }
  const uint32_t limit = FragmentDataLimit();
  if (limit == 0) {
    SRPC_DEBUG("VK:   VeskSrpcModuleInit was not called.\n");
    SRPC_DEBUG("VK:   Send: first ComputeFragmentSize failed.\n");
    return kFramingInvalid;
  }
  total.byte_count = static_cast<uint32_t>(total_bytes);
  total.desc_count = header->descriptor_count;
  fragment.byte_count = std::min(total.byte_count, limit);
  fragment.desc_count = std::min(total.desc_count, kFragmentDescriptorLimit);
  SRPC_DEBUG("VK:   Send: new message, bytes %d, descs %d.\n",
             static_cast<int>(total.byte_count),
             static_cast<int>(total.desc_count));
  SRPC_DEBUG("VK:   Send: first fragment, bytes %d, descs %d.\n",
             static_cast<int>(fragment.byte_count),
             static_cast<int>(fragment.desc_count));

  // One scratch list, reused for every fragment: a header slot or two and at
  // most every caller entry.
  RangeList out;
  if (!out.Resize(header->entry_count + 2)) {
    SRPC_DEBUG("VK:   Send: could not build fragment header.\n");
    return kFramingInvalid;
  }
  out[0] = list[0];
  out[1] = list[1];
  Cursor cursor;
  uint32_t out_count =
      AppendSlice(header->entries, header->entry_count, &cursor,
                  fragment.byte_count, out.entries(), 2);
  MessageHeader message = RuntimeMessage(
      out.entries(), out_count, header->descriptors, fragment.desc_count);
  int32_t expected = static_cast<int32_t>(fragment.byte_count + 16);
  int32_t sent =
      RuntimeResult(Runtime().send_message(channel->descriptor, &message, 0));
  if (sent != expected) {
    SRPC_DEBUG("VK:   Send: first send failed, %d != %d.\n", expected, sent);
    return sent < 0 ? sent : kFramingIoError;
  }
  SRPC_DEBUG("VK:   Send: first send succeeded.\n");

  uint32_t bytes_left = total.byte_count - fragment.byte_count;
  uint32_t descs_sent = fragment.desc_count;
  uint32_t descs_left = total.desc_count - descs_sent;
  while (bytes_left > 0 || descs_left > 0) {
    // Only the 8-byte fragment header leads the later fragments.
    out[0] = ByteRange{&fragment, sizeof(fragment)};
    fragment.byte_count = std::min(bytes_left, limit);
    fragment.desc_count = std::min(descs_left, kFragmentDescriptorLimit);
    SRPC_DEBUG("VK:   Send: next fragment, bytes %d, descs %d.\n",
               static_cast<int>(fragment.byte_count),
               static_cast<int>(fragment.desc_count));
    out_count = AppendSlice(header->entries, header->entry_count, &cursor,
                            fragment.byte_count, out.entries(), 1);
    message =
        RuntimeMessage(out.entries(), out_count,
                       header->descriptors + descs_sent, fragment.desc_count);
    expected = static_cast<int32_t>(fragment.byte_count + 8);
    sent =
        RuntimeResult(Runtime().send_message(channel->descriptor, &message, 0));
    if (sent != expected) {
      SRPC_DEBUG("VK:   Send: send error.\n");
      return sent < 0 ? sent : kFramingIoError;
    }
    bytes_left -= fragment.byte_count;
    descs_sent += fragment.desc_count;
    descs_left -= fragment.desc_count;
  }
  SRPC_DEBUG("VK:   Send: complete send, sent %d bytes and %d descs.\n",
             static_cast<int>(total.byte_count),
             static_cast<int>(total.desc_count));
  return static_cast<int32_t>(total.byte_count);
}

}  // namespace vesk

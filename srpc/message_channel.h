// Carries SRPC messages of any length over one runtime message socket by
// splitting them into fragments (one runtime message each, led by length
// headers), joining them again on receipt, and holding the first fragment of
// the next message so that the RPC layer can peek at it.
//
// Wire: first fragment = [total bytes B][total descs N][bytes b1][descs d1]
// (little-endian 32-bit words) then b1 data bytes, with d1 descriptors
// attached; each further fragment = [bytes][descs] then the bytes. At most
// kFragmentDataLimit data bytes and 8 descriptors per fragment.
//
// The socket belongs to whoever created the channel; nothing here closes it.
// Descriptors that arrive but cannot be handed to a caller (no slot, a
// dropped or refused message) are closed, never leaked.
// One thread at a time per channel; no locking.
#ifndef SRPC_MESSAGE_CHANNEL_H_
#define SRPC_MESSAGE_CHANNEL_H_

#include <cstdint>

#include "platform/runtime.h"

namespace vesk {

// Data bytes per fragment once SRPC is started (VeskSrpcModuleInit).
constexpr uint32_t kFragmentDataLimit = 65536;
// Descriptors per fragment.
constexpr uint32_t kFragmentDescriptorLimit = 8;
// Room for the largest first fragment (16 header bytes + 65536 data bytes).
constexpr uint32_t kMessageChannelBufferSize = 131072;

// Negative results of Send, Peek and Receive (besides the negated error
// number of a failed runtime call).
constexpr int32_t kFramingInvalid = -22;  // list too long, overflow, not
                                          // started
constexpr int32_t kFramingIoError = -5;   // short or inconsistent message
constexpr int32_t kFramingNoBuffer = -1;  // first fragment not bufferable

// One length header word pair.
struct LengthHeader {
  uint32_t byte_count;
  uint32_t desc_count;
};

struct MessageChannel {
  int32_t descriptor;  // -1 marks a deleted channel
  // The buffered first fragment of the next message, length headers
  // included; empty when byte_count and desc_count are both 0.
  uint8_t buffer[kMessageChannelBufferSize];
  uint32_t byte_count;
  int32_t descs[kFragmentDescriptorLimit];  // owned until handed over
  uint32_t desc_count;
};

// The process-wide fragment data limit: 0 until VeskSrpcModuleInit, then
// kFragmentDataLimit. While it is 0 every Send fails with -22.
uint32_t FragmentDataLimit();
void SetFragmentDataLimit(uint32_t limit);

// A channel on |descriptor| with an empty buffer; nullptr when the
// descriptor is -1 or memory runs out. The caller deletes it.
MessageChannel* MessageChannelNew(int32_t descriptor);
// Closes descriptors still held in the buffer, marks the descriptor -1 and
// frees the record; does not close the socket. Accepts nullptr.
void MessageChannelDelete(MessageChannel* channel);

// Sends one message: the header's byte ranges in order and its descriptors
// (descriptor numbers stay owned by the caller). Returns the total data
// bytes, or a negative error. |header| is not modified.
int32_t Send(MessageChannel* channel, const MessageHeader* header);

// Copies the data of the next message's first fragment (without length
// headers) into the header's ranges and hands over up to descriptor_count of
// its descriptors (copies of the numbers; the buffered fragment keeps them
// until Receive, so a caller must not close them). Does not consume the
// message: peeking again gives the same bytes. Sets header->flags and
// header->descriptor_count. Returns the data bytes copied, or a negative
// error.
int32_t Peek(MessageChannel* channel, MessageHeader* header);

// Receives the whole next message into the header's ranges (bytes beyond
// them are dropped, flag kMessageDataTruncated) and its descriptor slots
// (descriptors beyond them are closed, flag kMessageDescriptorsTruncated).
// The caller owns the delivered descriptors. Sets header->flags and
// header->descriptor_count. Returns the data bytes received, or a negative
// error; on error no descriptor is handed over (all are closed).
int32_t Receive(MessageChannel* channel, MessageHeader* header);

// Consumes and drops the next message, closing its descriptors. Returns
// the data bytes dropped, or a negative error.
int32_t DiscardMessage(MessageChannel* channel);

// Drops a buffered first fragment (closing its descriptors) without reading
// anything; used to get past a head message that cannot be parsed. True
// when something was buffered.
bool DropBufferedFragment(MessageChannel* channel);

}  // namespace vesk

#endif  // SRPC_MESSAGE_CHANNEL_H_

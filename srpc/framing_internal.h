// Pieces of the fragment framing shared by its send and receive halves:
// copied range lists with two leading slots for the length headers, and the
// checks of length headers against what actually arrived.
#ifndef SRPC_FRAMING_INTERNAL_H_
#define SRPC_FRAMING_INTERNAL_H_

#include <cstdint>

#include "platform/runtime.h"
#include "srpc/message_channel.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the SRPC wire is little-endian and is sent from memory as is"
#endif

namespace vesk {

// A list of byte ranges; small lists live inline so that a typical send or
// receive allocates nothing.
class RangeList {
 public:
  RangeList() = default;
  RangeList(const RangeList&) = delete;
  RangeList& operator=(const RangeList&) = delete;
  ~RangeList();

  // Makes room for |count| entries (contents undefined); false when memory
  // runs out.
  bool Resize(uint32_t count);
  ByteRange* entries() { return entries_; }
  uint32_t count() const { return count_; }
  ByteRange& operator[](uint32_t i) { return entries_[i]; }

 private:
  static constexpr uint32_t kInlineCount = 16;
  ByteRange inline_[kInlineCount];
  ByteRange* entries_ = inline_;
  uint32_t count_ = 0;
};

// The largest caller list: two header slots must still fit, and the copy's
// size in bytes must not overflow.
constexpr uint32_t kMaxCallerEntries = 0x1FFFFFFD;

// Copies |count| caller entries into |out| after two free slots for the
// length headers. False for more than kMaxCallerEntries entries, a lack of
// memory, or caller lengths whose sum exceeds a signed 32-bit value.
bool CopyAndAddIovs(const ByteRange* entries, uint32_t count, RangeList* out);

// Sum of |count| lengths, or -1 when it exceeds a signed 32-bit value.
int64_t SumLengths(const ByteRange* entries, uint32_t count);

// Points the two leading slots of |list| (filled by CopyAndAddIovs) at the
// |total| and |fragment| length headers. False when the whole list's length
// exceeds a signed 32-bit value.
bool PutLengthHeaders(RangeList* list, LengthHeader* total,
                      LengthHeader* fragment);

// A runtime message over |entry_count| ranges and at most
// kFragmentDescriptorLimit of |desc_count| descriptors or slots, no flags.
inline MessageHeader RuntimeMessage(ByteRange* entries, uint32_t entry_count,
                                    int32_t* descriptors, uint32_t desc_count) {
  MessageHeader message;
  message.entries = entries;
  message.entry_count = entry_count;
  message.descriptors = descriptors;
  message.descriptor_count = desc_count < kFragmentDescriptorLimit
                                 ? desc_count
                                 : kFragmentDescriptorLimit;
  message.flags = 0;
  return message;
}

// Checks the headers of a first fragment: non-empty totals, a fragment
// within them, and the fragment's own counts against |received_bytes| (the
// runtime's byte count, both headers included) and the descriptors that
// arrived.
bool MessageLengthsAreSane(const LengthHeader& total,
                           const LengthHeader& fragment, int32_t received_bytes,
                           uint32_t received_descs);
// Checks one fragment header against |received_bytes| (counting one 8-byte
// header) and the descriptors that arrived; an empty fragment is refused
// since it would make no progress.
bool FragmentLengthIsSane(const LengthHeader& fragment, int32_t received_bytes,
                          uint32_t received_descs);

// Closes |count| descriptors that nobody will take over.
void CloseDescriptors(const int32_t* descs, uint32_t count);

// The runtime's result as a byte count or a negated error number.
int32_t RuntimeResult(int32_t result);

}  // namespace vesk

#endif  // SRPC_FRAMING_INTERNAL_H_

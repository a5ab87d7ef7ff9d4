// Range lists and length-header checks shared by both framing directions.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "srpc/framing_internal.h"
#include "srpc/srpc_debug.h"

namespace vesk {

// Prepares range lists for framing and judges the lengths that arrive. CopyAndAddIovs sizes a
// RangeList with two spare leading slots, and PutLengthHeaders must follow to fill them before the
// list is used. On receipt, MessageLengthsAreSane checks the totals and hands the rest to
// FragmentLengthIsSane. A RangeList starts on its inline array, and the destructor frees the
// entries only if Resize has moved them to the heap.
RangeList::~RangeList() {
  if (entries_ != inline_) std::free(entries_);
}

// Old entries are not carried over to a new array. When malloc fails, the list keeps its former
// storage and count; a count of 16 or less reuses the storage already held.
bool RangeList::Resize(uint32_t count) {
  if (count > kInlineCount) {
    ByteRange* entries =
        static_cast<ByteRange*>(std::malloc(sizeof(ByteRange) * count));
    if (entries == nullptr) return false;
    if (entries_ != inline_) std::free(entries_);
    entries_ = entries;
  }
  count_ = count;
  return true;
}

int64_t SumLengths(const ByteRange* entries, uint32_t count) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum += entries[i].length;
    // Testing after each addition keeps the 64-bit sum far from overflow, however many entries
    // follow.
    if (sum > INT32_MAX) return -1;
  }
  return sum;
}

bool PutLengthHeaders(RangeList* list, LengthHeader* total,
                      LengthHeader* fragment) {
  (*list)[0] = ByteRange{total, sizeof(*total)};
  (*list)[1] = ByteRange{fragment, sizeof(*fragment)};
  // The headers add 16 bytes, so caller lengths that sum to INT32_MAX - 10 pass CopyAndAddIovs but
  // fail here.
  return SumLengths(list->entries(), list->count()) >= 0;
}

bool CopyAndAddIovs(const ByteRange* entries, uint32_t count, RangeList* out) {
  if (count > kMaxCallerEntries) return false;
  if (count > 0 && entries == nullptr) return false;
  if (SumLengths(entries, count) < 0) return false;
  if (!out->Resize(count + 2)) return false;
  // An empty list may come with a null pointer, which memcpy does not allow even for zero bytes.
  if (count > 0) {
    std::memcpy(out->entries() + 2, entries, sizeof(ByteRange) * count);
  }
  return true;
}

bool MessageLengthsAreSane(const LengthHeader& total,
                           const LengthHeader& fragment, int32_t received_bytes,
                           uint32_t received_descs) {
  if (total.byte_count == 0 && total.desc_count == 0) {
    SRPC_DEBUG("VK:   Descriptor mismatch,  bytes %d == 0 or descs %d == 0.\n",
               static_cast<int>(total.byte_count),
               static_cast<int>(total.desc_count));
    return false;
  }
  if (fragment.byte_count > total.byte_count ||
      fragment.desc_count > total.desc_count) {
    SRPC_DEBUG("VK:   Descriptor mismatch,  bytes %d > %d or descs %d > %d.\n",
               static_cast<int>(fragment.byte_count),
               static_cast<int>(total.byte_count),
               static_cast<int>(fragment.desc_count),
               static_cast<int>(total.desc_count));
    return false;
  }
  // The first fragment carries one extra 8-byte header (the totals).
  return FragmentLengthIsSane(fragment, received_bytes - 8, received_descs);
}

bool FragmentLengthIsSane(const LengthHeader& fragment, int32_t received_bytes,
                          uint32_t received_descs) {
  // Signed 64-bit arithmetic keeps a count below 8 negative instead of wrapping. The test below is
  // one-sided: with 36 bytes received, 28 are data, so a header declaring 20 fails while one
  // declaring 76 passes.
  int64_t data_bytes = static_cast<int64_t>(received_bytes) - 8;
  if (static_cast<int64_t>(fragment.byte_count) < data_bytes ||
      fragment.desc_count < received_descs) {
    SRPC_DEBUG("VK:   Descriptor mismatch, bytes %d < %d or descs %d < %d.\n",
               static_cast<int>(fragment.byte_count),
               static_cast<int>(data_bytes),
               static_cast<int>(fragment.desc_count),
               static_cast<int>(received_descs));
    return false;
  }
  // One count may be zero: a fragment with only descriptors still makes progress.
  if (fragment.byte_count == 0 && fragment.desc_count == 0) {
    SRPC_DEBUG("VK:   FragmentLengthIsSane: empty fragment.  Terminating.\n");
    return false;
  }
  return true;
}

void CloseDescriptors(const int32_t* descs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (descs[i] >= 0) Runtime().close(descs[i]);
  }
}

int32_t RuntimeResult(int32_t result) {
  if (result >= 0) return result;
  int32_t error = errno;
  // With errno at zero, negating it would give 0, which reads as a successful result of no bytes.
  return error > 0 ? -error : kFramingIoError;
}

}  // namespace vesk

// The scripted runtime of fuzz targets: messages from a byte string.
#include "platform/testing/scripted_runtime.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace vesk {
namespace testing {
namespace {

// Parses the whole byte string into messages at construction, then answers the runtime table's
// message calls from them. The table holds plain functions without an object argument, so they
// find the installed instance through |active|; this mutex guards that pointer, the script
// position, the sent count and the open set. Receiving creates descriptors and records them,
// closing removes them, and destruction restores the saved table and closes the leftovers. Only
// one instance should exist at a time, since there is a single |active|.
std::mutex active_mutex;
ScriptedRuntime* active = nullptr;

// Each byte is widened to unsigned before shifting, as a byte of 0x80 or more shifted by 24 would
// overflow an int. Bytes 01 02 00 00 give 513.
uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLE32(uint32_t value, std::vector<uint8_t>* out) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<uint8_t>(value >> shift));
  }
}

// A shared-memory object of |size| bytes, or -1.
int32_t MakeMemory(uint32_t size) {
  int fd = memfd_create("scripted", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // A new memfd is empty; this gives it its size, reading as zeros.
  if (ftruncate(fd, size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ScriptedRuntime::ScriptedRuntime(const uint8_t* data, size_t size) {
  size_t at = 0;
  // 5 is the count byte plus the 32-bit length; a shorter tail is ignored.
  while (at + 5 <= size) {
    ScriptedMessage message;
    uint32_t descs = data[at] % 12;
    uint32_t length = LoadLE32(data + at + 1);
    at += 5;
    // Checked before the sizes are read; a record cut off here is dropped whole.
    if (size - at < size_t{descs} * 4) break;
    for (uint32_t i = 0; i < descs; ++i, at += 4) {
      uint32_t bytes = LoadLE32(data + at);
      message.memory_sizes.push_back(bytes < kMaxScriptedMemory
                                         ? bytes
                                         : kMaxScriptedMemory);
    }
    // A length of 100 with 10 bytes left becomes a 10-byte message, the last one.
    if (length > size - at) length = static_cast<uint32_t>(size - at);
    message.bytes.assign(data + at, data + at + length);
    at += length;
    messages_.push_back(std::move(message));
  }
  std::lock_guard<std::mutex> lock(active_mutex);
  // Must precede the assignments below, or the destructor would restore the scripted functions.
  saved_ = Runtime();
  Runtime().send_message = Send;
  Runtime().receive_message = Receive;
  Runtime().accept = Accept;
  Runtime().close = Close;
  active = this;
}

ScriptedRuntime::~ScriptedRuntime() {
  std::lock_guard<std::mutex> lock(active_mutex);
  Runtime() = saved_;
  active = nullptr;
  // Calls the system's close directly: Close would lock |active_mutex| again and erase from the
  // set being walked.
  for (int32_t fd : open_) close(fd);
}

size_t ScriptedRuntime::CloseOpenDescriptors() {
  std::lock_guard<std::mutex> lock(active_mutex);
  size_t count = open_.size();
  for (int32_t fd : open_) close(fd);
  open_.clear();
  return count;
}

void ScriptedRuntime::Encode(const ScriptedMessage& message,
                             std::vector<uint8_t>* out) {
  // Reads back unchanged for up to 11 descriptors; a count of 12 would decode as 0.
  out->push_back(static_cast<uint8_t>(message.memory_sizes.size()));
  StoreLE32(static_cast<uint32_t>(message.bytes.size()), out);
  for (uint32_t bytes : message.memory_sizes) StoreLE32(bytes, out);
  out->insert(out->end(), message.bytes.begin(), message.bytes.end());
}

int32_t ScriptedRuntime::Send(int32_t, const MessageHeader* header, int32_t) {
  if (header == nullptr || (header->entry_count > 0 && !header->entries)) {
    errno = EFAULT;
    return -1;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < header->entry_count; ++i) {
    total += header->entries[i].length;
  }
  std::lock_guard<std::mutex> lock(active_mutex);
  if (active != nullptr) ++active->sent_;
  return static_cast<int32_t>(total);
}

int32_t ScriptedRuntime::Receive(int32_t, MessageHeader* header, int32_t) {
  if (header == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::lock_guard<std::mutex> lock(active_mutex);
  if (active == nullptr) {
    header->descriptor_count = 0;
    header->flags = 0;
    return 0;
  }
  return active->ReceiveNext(header);
}

// Called with |active_mutex| held. Each call uses up one record, even if the caller's buffers take
// only part of it.
int32_t ScriptedRuntime::ReceiveNext(MessageHeader* header) {
  // The count is the caller's capacity on entry and the number delivered on return, so it is read
  // before being reset.
  uint32_t slots = header->descriptor_count;
  if (slots > kMaxMessageDescriptors) slots = kMaxMessageDescriptors;
  header->descriptor_count = 0;
  header->flags = 0;
  if (next_ >= messages_.size()) return 0;
  const ScriptedMessage& message = messages_[next_++];
  size_t copied = 0;
  for (uint32_t i = 0; i < header->entry_count; ++i) {
    size_t room = header->entries[i].length;
    size_t left = message.bytes.size() - copied;
    // Fills the entries in order: 10 bytes into entries of 4 and 8 go as 4 and 6.
    size_t now = room < left ? room : left;
    if (now > 0) {
      std::memcpy(header->entries[i].base, message.bytes.data() + copied, now);
    }
    copied += now;
  }
  if (copied < message.bytes.size()) header->flags |= kMessageDataTruncated;
  for (uint32_t bytes : message.memory_sizes) {
    // With 11 sizes and 8 slots, eight descriptors are delivered and the flag reports the rest.
    if (header->descriptor_count >= slots) {
      header->flags |= kMessageDescriptorsTruncated;
      break;
    }
    int32_t fd = MakeMemory(bytes);
    if (fd < 0) {
      header->flags |= kMessageDescriptorsTruncated;
      break;
    }
    open_.insert(fd);
    header->descriptors[header->descriptor_count++] = fd;
  }
  return static_cast<int32_t>(copied);
}

int32_t ScriptedRuntime::Accept(int32_t) { return kScriptedConnection; }

int32_t ScriptedRuntime::Close(int32_t desc) {
  {
    std::lock_guard<std::mutex> lock(active_mutex);
    // Erased before the real close: once closed, the number may be reused by a concurrent receive,
    // whose new entry must stay.
    if (active != nullptr) active->open_.erase(desc);
  }
  // The made-up connection and standard streams are never really closed.
  if (desc == kScriptedConnection || (desc >= 0 && desc <= 2)) {
    errno = desc == kScriptedConnection ? 0 : EBADF;
    return desc == kScriptedConnection ? 0 : -1;
  }
  return close(desc);
}

}  // namespace testing
}  // namespace vesk

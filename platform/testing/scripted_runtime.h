// A runtime whose message sockets are scripted by a byte string, for fuzz
// targets and their replay: every message received on any descriptor is the
// next record of the script, every message sent succeeds and is counted, and
// every descriptor a record carries is a fresh shared-memory object of the
// size the record states. Installed on construction, the Linux operations
// are restored on destruction.
//
// Script: records back to back, each
//   [descriptor count byte][32-bit little-endian byte count]
//   [one 32-bit little-endian size per descriptor][the bytes]
// The descriptor count is the byte modulo 12 (so that more than the 8 a
// message may carry can be asked for); sizes are cut to kMaxScriptedMemory
// and the byte count to what is left. A truncated record ends the script.
// Once the script ends every receive reports the end of the stream.
//
// Descriptors: closing a descriptor closes it (the code under test closes
// its own files through the table too), except the made-up connection
// (which "closes" with success) and the standard streams (EBADF), so that
// the fuzzer keeps its output.
#ifndef PLATFORM_TESTING_SCRIPTED_RUNTIME_H_
#define PLATFORM_TESTING_SCRIPTED_RUNTIME_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/runtime.h"

namespace vesk {
namespace testing {

// The largest shared-memory object a record may ask for.
constexpr uint32_t kMaxScriptedMemory = 4u << 20;
// The descriptor that the scripted accept hands out (never a real one).
constexpr int32_t kScriptedConnection = 1 << 20;

// One record as the script encodes it.
struct ScriptedMessage {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> memory_sizes;  // one per descriptor
};

class ScriptedRuntime {
 public:
  ScriptedRuntime(const uint8_t* data, size_t size);
  ~ScriptedRuntime();
  ScriptedRuntime(const ScriptedRuntime&) = delete;
  ScriptedRuntime& operator=(const ScriptedRuntime&) = delete;

  // Records not yet received.
  size_t remaining() const { return messages_.size() - next_; }
  uint32_t messages_sent() const { return sent_; }
  // Scripted descriptors handed out and not yet closed.
  const std::set<int32_t>& open_descriptors() const { return open_; }
  // Closes every scripted descriptor still open; returns how many there
  // were.
  size_t CloseOpenDescriptors();

  // Appends one record in the script's encoding.
  static void Encode(const ScriptedMessage& message,
                     std::vector<uint8_t>* out);

 private:
  static int32_t Send(int32_t desc, const MessageHeader* header,
                      int32_t flags);
  static int32_t Receive(int32_t desc, MessageHeader* header, int32_t flags);
  static int32_t Accept(int32_t bound_desc);
  static int32_t Close(int32_t desc);
  int32_t ReceiveNext(MessageHeader* header);

  std::vector<ScriptedMessage> messages_;
  size_t next_ = 0;
  uint32_t sent_ = 0;
  std::set<int32_t> open_;
  RuntimeOperations saved_;
};

}  // namespace testing
}  // namespace vesk

#endif  // PLATFORM_TESTING_SCRIPTED_RUNTIME_H_

// The sandbox runtime's operations, as one table of function pointers.
//
// Every layer above platform/ reaches the operating system only through this
// table. The Linux implementation fills it at start; a test may replace one
// entry at a time (a scripted fake) and restore the saved table afterwards.
//
// Wire convention of the message operations (the host speaks the same):
// a message socket is an AF_UNIX SOCK_SEQPACKET socket; one message is one
// sendmsg/recvmsg record carrying a gather/scatter list of byte ranges and at
// most kMaxMessageDescriptors descriptors as SCM_RIGHTS.
//
// Failure convention: an operation that fails returns -1 (or nullptr) and
// leaves the error number in errno; callers save errno before any other call.
// A Linux call interrupted by a signal (EINTR) is restarted inside the
// operation, since the sandbox runtime's calls are never interrupted.
#ifndef PLATFORM_RUNTIME_H_
#define PLATFORM_RUNTIME_H_

#include <cstdint>

namespace vesk {

// One contiguous range of a gather or scatter list.
struct ByteRange {
  void* base;
  uint32_t length;
};

// What a message send or receive takes: the byte ranges, the descriptors to
// send (or the slots to receive into) and, on receive, the truncation flags.
struct MessageHeader {
  ByteRange* entries;
  uint32_t entry_count;
  int32_t* descriptors;
  // Descriptors to send, or slots available; on return from a receive, the
  // descriptors delivered.
  uint32_t descriptor_count;
  // Set on receive: kMessageDataTruncated, kMessageDescriptorsTruncated.
  uint32_t flags;
};

constexpr uint32_t kMessageDataTruncated = 1;
constexpr uint32_t kMessageDescriptorsTruncated = 2;
constexpr uint32_t kMaxMessageDescriptors = 8;
// The listening message socket the module is given at start.
constexpr int32_t kBoundSocketDescriptor = 3;

// Local time of day, for log prefixes.
struct TimeOfDay {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t microseconds;
};

// An opaque thread handle.
using ThreadHandle = unsigned long;
using ThreadRoutine = void* (*)(void* argument);

struct RuntimeOperations {
  // Sends one message. Returns the bytes sent, or -1 with errno set.
  int32_t (*send_message)(int32_t desc, const MessageHeader* header,
                          int32_t flags);
  // Receives one message into |header|'s ranges and descriptor slots.
  // Returns the bytes received (0 at end of stream), or -1 with errno set.
  // Sets header->descriptor_count and header->flags. Descriptors that arrive
  // beyond the available slots are closed, never leaked.
  int32_t (*receive_message)(int32_t desc, MessageHeader* header,
                             int32_t flags);
  // Accepts one connection on a listening message socket; the connected
  // descriptor, or -1 with errno set.
  int32_t (*accept)(int32_t bound_desc);
  // Closes a descriptor: 0, or -1 with errno set. Not restarted on EINTR
  // (the descriptor may be gone already).
  int32_t (*close)(int32_t desc);
  // Reads up to |byte_count| bytes: the count read, or -1 with errno set.
  int32_t (*read)(int32_t desc, void* buffer, uint32_t byte_count);
  // Maps |byte_count| bytes of a shared-memory descriptor at offset 0,
  // readable, writable and shared. Returns the address, or nullptr.
  void* (*map_shared)(int32_t desc, uint32_t byte_count);
  // Unmaps a mapping made by map_shared: 0, or -1 with errno set.
  int32_t (*unmap)(void* address, uint32_t byte_count);
  // The process id: fixed for the life of the process.
  int32_t (*process_id)();
  // The calling thread's 32-bit identifier.
  uint32_t (*thread_id)();
  // Local time of day; false when the clock cannot be read.
  bool (*time_of_day)(TimeOfDay* now);
  // Ends the process with |status|; does not return.
  void (*exit)(int32_t status);
  // Starts a thread with default attributes: 0, or an error number.
  int32_t (*thread_create)(ThreadHandle* thread, ThreadRoutine routine,
                           void* argument);
  // Waits for a thread to end: 0, or an error number.
  int32_t (*thread_join)(ThreadHandle thread);
  // The real size in bytes of the shared-memory object behind a descriptor,
  // or -1 with errno set. Touching a mapping beyond this size faults, so a
  // size stated by the peer is checked against it before mapping.
  int64_t (*shared_memory_size)(int32_t desc);
  // Opens |path| write-only for appending, creating it when missing with
  // permission bits 0777 before the file-creation mask. The descriptor, or
  // -1 with errno set.
  int32_t (*open_append_file)(const char* path);
  // Shuts a socket down in both directions: 0, or -1 with errno set. A
  // thread blocked reading the socket wakes up and reads end of stream; the
  // descriptor stays open until closed.
  int32_t (*shutdown_socket)(int32_t desc);
  // The number of processors this process may run on (its affinity), at
  // least 1; 1 also when the count cannot be had.
  int32_t (*processor_count)();
};

// The process-wide table. Filled with the Linux operations before first use;
// tests may overwrite entries and must restore them.
RuntimeOperations& Runtime();

// The table of Linux operations, for restoring after a test.
const RuntimeOperations& LinuxRuntimeOperations();

}  // namespace vesk

#endif  // PLATFORM_RUNTIME_H_

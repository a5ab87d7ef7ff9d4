// Tests of the Linux runtime operations: messages with descriptors over real
// SOCK_SEQPACKET socket pairs, accept, shared mappings, ids, time and threads.
#include "platform/runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"

namespace vesk {
namespace {

// The number of descriptors open in this process.
int OpenDescriptorCount() {
  // F_GETFD only queries, so counting opens and closes nothing. Numbers from 4096 up are not
  // looked at; callers compare two counts taken around a step rather than rely on one total.
  int count = 0;
  for (int desc = 0; desc < 4096; ++desc) {
    if (fcntl(desc, F_GETFD) != -1) ++count;
  }
  return count;
}

// Blocking, connected sockets that keep record boundaries; the truncation and gather tests depend
// on one send being one receive.
struct SocketPair {
  ScopedDescriptor a, b;
  SocketPair() {
    int descs[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, descs) == 0);
    a.Reset(descs[0]);
    b.Reset(descs[1]);
  }
};

// Made by plain pipe(), so neither end is close-on-exec. A received copy that carries FD_CLOEXEC
// therefore got it on the receiving side.
struct Pipe {
  ScopedDescriptor read_end, write_end;
  Pipe() {
    int descs[2];
    REQUIRE(pipe(descs) == 0);
    read_end.Reset(descs[0]);
    write_end.Reset(descs[1]);
  }
};

// True when every copy of the pipe's write end is closed: its read end then
// sees end of file. Asked without blocking, so that a leaked copy fails the
// check instead of stalling the test.
bool WriteEndClosedEverywhere(const Pipe& p) {
  // F_SETFL replaces the status flags, so the current ones are read first and O_NONBLOCK is added.
  // The read end stays non-blocking afterwards.
  const int flags = fcntl(p.read_end.desc(), F_GETFL);
  if (flags < 0 || fcntl(p.read_end.desc(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  char byte;
  // Zero means end of file. With a writer still open, the empty pipe gives -1 (EAGAIN), and a
  // leftover byte would give 1; both count as not closed.
  return read(p.read_end.desc(), &byte, 1) == 0;
}

// Sends |data| with |descs| attached through the runtime table.
int32_t Send(int32_t desc, const std::string& data,
             std::vector<int32_t> descs) {
  ByteRange range = {const_cast<char*>(data.data()),
                     static_cast<uint32_t>(data.size())};
  // Empty |data| becomes a list of zero entries, not one entry of length zero.
  MessageHeader header = {&range, data.empty() ? 0u : 1u, descs.data(),
                          static_cast<uint32_t>(descs.size()), 0};
  return Runtime().send_message(desc, &header, 0);
}

TEST_CASE("messages carry data and 0, 1 or 8 descriptors") {
  const uint32_t kCounts[] = {0, 1, 8};
  for (uint32_t desc_count : kCounts) {
    CAPTURE(desc_count);
    SocketPair pair;
    std::vector<Pipe> pipes(desc_count);
    std::vector<int32_t> sent_descs;
    for (Pipe& p : pipes) sent_descs.push_back(p.write_end.desc());

    // Two gather entries arrive as one record.
    char first[] = "hello, ";
    char second[] = "world";
    // The lengths leave out the terminating zeros: 7 + 5 = 12 bytes.
    ByteRange gather[] = {{first, 7}, {second, 5}};
    MessageHeader out = {gather, 2, sent_descs.data(), desc_count, 0};
    REQUIRE(Runtime().send_message(pair.a.desc(), &out, 0) == 12);

    // Scattered over two ranges.
    char head[4] = {};
    char tail[32] = {};
    // The 12 bytes fill |head| with 4 and put the other 8 in |tail|. |head| then has no
    // terminator, so its length is given below; |tail| ends at its own zero fill.
    ByteRange scatter[] = {{head, 4}, {tail, sizeof(tail)}};
    int32_t slots[kMaxMessageDescriptors];
    // A slot the receive fails to write stays -1, which the checks below report and
    // ScopedDescriptor does not close.
    std::fill(slots, slots + kMaxMessageDescriptors, -1);
    // The descriptor count goes in as the number of slots and comes back as the number received.
    // The flags start at 99 to show that the receive overwrites them.
    MessageHeader in = {scatter, 2, slots, kMaxMessageDescriptors, 99};
    REQUIRE(Runtime().receive_message(pair.b.desc(), &in, 0) == 12);
    CHECK(std::string(head, 4) == "hell");
    CHECK(std::string(tail) == "o, world");
    CHECK(in.flags == 0);
    REQUIRE(in.descriptor_count == desc_count);

    // Each received descriptor is a working copy of the one sent, and is
    // closed on exec.
    for (uint32_t i = 0; i < desc_count; ++i) {
      CAPTURE(i);
      ScopedDescriptor received(slots[i]);
      CHECK(received.desc() != pipes[i].write_end.desc());
      CHECK((fcntl(received.desc(), F_GETFD) & FD_CLOEXEC) != 0);
      // Each index writes its own letter, 'a' for 0 up to 'h' for 7, so descriptors delivered in
      // the wrong order would be noticed.
      char mark = static_cast<char>('a' + i);
      REQUIRE(write(received.desc(), &mark, 1) == 1);
      char got = 0;
      REQUIRE(read(pipes[i].read_end.desc(), &got, 1) == 1);
      CHECK(got == mark);
    }
  }
}

TEST_CASE("an empty message and end of stream are told apart") {
  SocketPair pair;
  // The sender is still open, so without a queued record the receive below would block; its 0
  // comes from the empty record.
  REQUIRE(Send(pair.a.desc(), "", {}) == 0);
  char buffer[8];
  ByteRange range = {buffer, sizeof(buffer)};
  MessageHeader in = {&range, 1, nullptr, 0, 0};
  CHECK(Runtime().receive_message(pair.b.desc(), &in, 0) == 0);
  CHECK(in.flags == 0);
  // After the peer closes, a receive reports end of stream (0) too, and a
  // send fails with EPIPE instead of raising SIGPIPE.
  pair.a.Reset();
  CHECK(Runtime().receive_message(pair.b.desc(), &in, 0) == 0);
  int32_t sent = Send(pair.b.desc(), "x", {});
  // Saved before the checks run, since the test macros may make calls that change errno.
  int saved_errno = errno;
  CHECK(sent == -1);
  CHECK(saved_errno == EPIPE);
}

TEST_CASE("data that does not fit sets the data-truncated flag") {
  SocketPair pair;
  // Both records are queued before the first receive, so the second receive shows whether the six
  // bytes left of "0123456789" were dropped or kept.
  REQUIRE(Send(pair.a.desc(), "0123456789", {}) == 10);
  REQUIRE(Send(pair.a.desc(), "next", {}) == 4);
  char buffer[4];
  ByteRange range = {buffer, sizeof(buffer)};
  MessageHeader in = {&range, 1, nullptr, 0, 0};
  CHECK(Runtime().receive_message(pair.b.desc(), &in, 0) == 4);
  CHECK(std::string(buffer, 4) == "0123");
  CHECK(in.flags == kMessageDataTruncated);
  // The rest of the record is gone; the next receive gets the next record.
  CHECK(Runtime().receive_message(pair.b.desc(), &in, 0) == 4);
  CHECK(std::string(buffer, 4) == "next");
  // The header is reused and still held the truncated flag from the first receive, so 0 shows that
  // each receive sets the flags afresh.
  CHECK(in.flags == 0);
}

TEST_CASE("descriptors beyond the slots are closed, never leaked") {
  struct Case {
    uint32_t sent, slots;
  };
  // The nonzero slot counts are odd on purpose for the check: with 8-byte alignment, CMSG_SPACE
  // rounds 3 descriptors (12 bytes) up to 16, room for a fourth. A control buffer sized that way
  // can deliver one more descriptor than the caller has slots for.
  const Case kCases[] = {{1, 0}, {8, 3}, {8, 7}, {2, 1}};
  for (const Case& c : kCases) {
    CAPTURE(c.sent);
    CAPTURE(c.slots);
    SocketPair pair;
    std::vector<Pipe> pipes(c.sent);
    std::vector<int32_t> sent_descs;
    for (Pipe& p : pipes) sent_descs.push_back(p.write_end.desc());
    // A queued message holds its own references to the pipe ends, so our copies can be closed
    // before the receive.
    REQUIRE(Send(pair.a.desc(), "d", sent_descs) == 1);
    // Only the read ends stay open on our side, so that a closed copy of a
    // write end shows as end of file on its pipe.
    for (Pipe& p : pipes) p.write_end.Reset();
    // Descriptors still in the queue have no number here and are not counted. For 8 sent and 3
    // slots, the receive must raise the count by exactly 3, then closing those brings it back.
    int open_before = OpenDescriptorCount();

    char buffer[1];
    ByteRange range = {buffer, 1};
    int32_t slots[kMaxMessageDescriptors];
    MessageHeader in = {&range, 1, slots, c.slots, 0};
    REQUIRE(Runtime().receive_message(pair.b.desc(), &in, 0) == 1);
    CHECK(in.flags == kMessageDescriptorsTruncated);
    // Must hold before the loop below, which closes exactly this many entries of the uninitialized
    // |slots|.
    REQUIRE(in.descriptor_count == c.slots);
    CHECK(OpenDescriptorCount() == open_before + static_cast<int>(c.slots));
    for (uint32_t i = 0; i < c.slots; ++i) Runtime().close(slots[i]);
    CHECK(OpenDescriptorCount() == open_before);
    // End of file covers what the count cannot: a reference without a number below 4096 would
    // still keep the pipe open.
    for (const Pipe& p : pipes) CHECK(WriteEndClosedEverywhere(p));
  }
}

TEST_CASE("more than 8 descriptors from a raw peer are cut off and closed") {
  SocketPair pair;
  // The runtime's own send refuses more than kMaxMessageDescriptors, so this message is built by
  // hand and sent with sendmsg.
  constexpr int kSent = 12;
  std::vector<Pipe> pipes(kSent);
  int descs[kSent];
  for (int i = 0; i < kSent; ++i) descs[i] = pipes[i].write_end.desc();
  char byte = 'x';
  struct iovec iov = {&byte, 1};
  // The union gives the byte buffer the alignment of cmsghdr, which is written through the pointer
  // from CMSG_FIRSTHDR.
  union {
    char buffer[CMSG_SPACE(sizeof(descs))];
    struct cmsghdr align;
  } control;
  std::memset(&control, 0, sizeof(control));
  struct msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control.buffer;
  // Set before CMSG_FIRSTHDR, which returns null when the stated length has no room for a header.
  message.msg_controllen = sizeof(control.buffer);
  struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  // The kernel works out the number of descriptors from this length: 12 of 4 bytes make 48 bytes
  // after the header. CMSG_LEN leaves out trailing padding, which would otherwise be read as
  // descriptors.
  cmsg->cmsg_len = CMSG_LEN(sizeof(descs));
  std::memcpy(CMSG_DATA(cmsg), descs, sizeof(descs));
  REQUIRE(sendmsg(pair.a.desc(), &message, 0) == 1);
  for (Pipe& p : pipes) p.write_end.Reset();
  int open_before = OpenDescriptorCount();

  char buffer[1];
  ByteRange range = {buffer, 1};
  int32_t slots[kMaxMessageDescriptors];
  MessageHeader in = {&range, 1, slots, kMaxMessageDescriptors, 0};
  REQUIRE(Runtime().receive_message(pair.b.desc(), &in, 0) == 1);
  CHECK(in.flags == kMessageDescriptorsTruncated);
  REQUIRE(in.descriptor_count == kMaxMessageDescriptors);
  for (uint32_t i = 0; i < in.descriptor_count; ++i) Runtime().close(slots[i]);
  CHECK(OpenDescriptorCount() == open_before);
  for (const Pipe& p : pipes) CHECK(WriteEndClosedEverywhere(p));
}

TEST_CASE("bad message headers are refused without sending") {
  SocketPair pair;
  int32_t descs[kMaxMessageDescriptors + 1];
  // Every entry is an open descriptor, so only the count can be the reason for the refusal.
  for (int32_t& d : descs) d = pair.a.desc();
  MessageHeader too_many = {nullptr, 0, descs, kMaxMessageDescriptors + 1, 0};
  CHECK(Runtime().send_message(pair.a.desc(), &too_many, 0) == -1);
  CHECK(errno == EINVAL);
  // Claims one descriptor but has no list; the send and the receive must both refuse it.
  MessageHeader no_slots = {nullptr, 0, nullptr, 1, 0};
  CHECK(Runtime().send_message(pair.a.desc(), &no_slots, 0) == -1);
  CHECK(Runtime().receive_message(pair.b.desc(), &no_slots, 0) == -1);
  MessageHeader no_entries = {nullptr, 3, nullptr, 0, 0};
  CHECK(Runtime().send_message(pair.a.desc(), &no_entries, 0) == -1);
  // A list whose lengths add up beyond a signed 32-bit count.
  char byte = 0;
  // The sum is 0x100000000, which wraps to 0 in 32 bits, so a 32-bit total would look harmless.
  // Only one byte is really there, so the refusal must come before the data is touched.
  ByteRange huge[] = {{&byte, 0x80000000u}, {&byte, 0x80000000u}};
  MessageHeader overflow = {huge, 2, nullptr, 0, 0};
  CHECK(Runtime().send_message(pair.a.desc(), &overflow, 0) == -1);
  CHECK(errno == EINVAL);
  // Nothing went out: the peer sees end of stream once we close.
  pair.a.Reset();
  char buffer[4];
  ByteRange range = {buffer, 4};
  MessageHeader in = {&range, 1, nullptr, 0, 0};
  CHECK(Runtime().receive_message(pair.b.desc(), &in, 0) == 0);
}

TEST_CASE("a long gather list goes out as one record") {
  SocketPair pair;
  constexpr int kEntries = 40;  // beyond the on-stack list
  std::string data;
  for (int i = 0; i < kEntries; ++i) data += static_cast<char>('A' + i % 26);
  std::vector<ByteRange> gather;
  // Runs after |data| is complete: appending could move the string's storage and leave earlier
  // pointers dangling.
  for (int i = 0; i < kEntries; ++i) gather.push_back({&data[i], 1});
  MessageHeader out = {gather.data(), kEntries, nullptr, 0, 0};
  REQUIRE(Runtime().send_message(pair.a.desc(), &out, 0) == kEntries);
  // Sized up front, so that entry i of the scatter list can point at its final place, byte i.
  std::string got(kEntries, '\0');
  std::vector<ByteRange> scatter;
  for (int i = 0; i < kEntries; ++i) scatter.push_back({&got[i], 1});
  MessageHeader in = {scatter.data(), kEntries, nullptr, 0, 0};
  REQUIRE(Runtime().receive_message(pair.b.desc(), &in, 0) == kEntries);
  CHECK(got == data);
}

TEST_CASE("accept takes one connection from a listening message socket") {
  // mkdtemp rewrites the X's in place, hence a writable array. A fresh directory keeps bind from
  // failing on a path left by another run.
  char dir_template[] = "/tmp/vesk_accept_XXXXXX";
  REQUIRE(mkdtemp(dir_template) != nullptr);
  std::string path = std::string(dir_template) + "/socket";
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and the copy stops one byte short, so the path is terminated at any
  // length.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);

  ScopedDescriptor listening(socket(AF_UNIX, SOCK_SEQPACKET, 0));
  REQUIRE(listening.valid());
  REQUIRE(bind(listening.desc(), reinterpret_cast<sockaddr*>(&address),
               sizeof(address)) == 0);
  REQUIRE(listen(listening.desc(), 1) == 0);
  ScopedDescriptor client(socket(AF_UNIX, SOCK_SEQPACKET, 0));
  // The kernel queues the connection in the backlog, so connect returns before accept is called
  // and one thread can play both sides.
  REQUIRE(connect(client.desc(), reinterpret_cast<sockaddr*>(&address),
                  sizeof(address)) == 0);

  ScopedDescriptor server(Runtime().accept(listening.desc()));
  REQUIRE(server.valid());
  REQUIRE(Send(client.desc(), "ping", {}) == 4);
  char buffer[8];
  ByteRange range = {buffer, sizeof(buffer)};
  MessageHeader in = {&range, 1, nullptr, 0, 0};
  CHECK(Runtime().receive_message(server.desc(), &in, 0) == 4);
  CHECK(std::string(buffer, 4) == "ping");

  // Not a listening socket: an error, not a hang.
  CHECK(Runtime().accept(client.desc()) == -1);
  // Closing a bound socket leaves its path behind, and rmdir removes only an empty directory, so
  // the path goes first.
  unlink(path.c_str());
  rmdir(dir_template);
}

TEST_CASE("shared mappings of one descriptor see each other's writes") {
  constexpr uint32_t kBytes = 65536;
  ScopedDescriptor memory(memfd_create("vesk_test", MFD_CLOEXEC));
  REQUIRE(memory.valid());
  // A new memfd has size 0, and touching a mapped page beyond the end raises SIGBUS, so it is
  // sized before use.
  REQUIRE(ftruncate(memory.desc(), kBytes) == 0);
  SharedMapping first = SharedMapping::Map(memory.desc(), kBytes);
  SharedMapping second = SharedMapping::Map(memory.desc(), kBytes);
  REQUIRE(first.valid());
  REQUIRE(second.valid());
  // Different addresses show that the bytes seen below travel through the shared memory, not
  // through one common pointer.
  CHECK(first.address() != second.address());
  static_cast<char*>(first.address())[0] = 'v';
  static_cast<char*>(first.address())[kBytes - 1] = 'k';
  CHECK(static_cast<char*>(second.address())[0] == 'v');
  CHECK(static_cast<char*>(second.address())[kBytes - 1] == 'k');

  // A moved mapping is unmapped once, by its new owner.
  SharedMapping moved = std::move(first);
  // Reading the moved-from object is deliberate: its move constructor empties it, which keeps its
  // destructor from unmapping the same pages again.
  CHECK_FALSE(first.valid());
  CHECK(moved.byte_count() == kBytes);
  moved.Reset();
  CHECK_FALSE(moved.valid());

  CHECK_FALSE(SharedMapping::Map(-1, kBytes).valid());
  CHECK(Runtime().map_shared(-1, kBytes) == nullptr);
}

TEST_CASE("a scoped descriptor closes exactly once") {
  Pipe p;
  int32_t desc = p.write_end.desc();
  ScopedDescriptor moved(std::move(p.write_end));
  CHECK(p.write_end.desc() == -1);
  CHECK(moved.desc() == desc);
  // Assigning an empty owner resets |moved| to -1 and closes the descriptor it held.
  moved = ScopedDescriptor();
  // Nothing is opened since the close, so the old number cannot have been reused and must be
  // invalid.
  CHECK(fcntl(desc, F_GETFD) == -1);
  char byte;
  CHECK(read(p.read_end.desc(), &byte, 1) == 0);
}

TEST_CASE("read returns what the descriptor holds") {
  Pipe p;
  const char kWord[4] = {1, 2, 3, 4};
  REQUIRE(write(p.write_end.desc(), kWord, 4) == 4);
  char got[4] = {};
  CHECK(Runtime().read(p.read_end.desc(), got, 4) == 4);
  CHECK(std::memcmp(got, kWord, 4) == 0);
  // With the pipe drained and its only writer closed, the next read gives 0; with the writer open
  // it would block.
  p.write_end.Reset();
  CHECK(Runtime().read(p.read_end.desc(), got, 4) == 0);
  CHECK(Runtime().read(-1, got, 4) == -1);
  CHECK(errno == EBADF);
}

std::atomic<uint32_t> thread_id_seen{0};

void* RecordThreadId(void* argument) {
  // Zero stands for "not yet run", which works because the test also requires a nonzero id from
  // the main thread.
  thread_id_seen = Runtime().thread_id();
  return argument;
}

TEST_CASE("process id, thread ids, time of day and threads") {
  CHECK(Runtime().process_id() == static_cast<int32_t>(getpid()));
  uint32_t main_id = Runtime().thread_id();
  CHECK(main_id != 0);
  CHECK(Runtime().thread_id() == main_id);

  ThreadHandle thread;
  REQUIRE(Runtime().thread_create(&thread, RecordThreadId, nullptr) == 0);
  REQUIRE(Runtime().thread_join(thread) == 0);
  CHECK(thread_id_seen != 0);
  CHECK(thread_id_seen != main_id);

  // The affinity mask's processors: as many as sched_getaffinity names.
  cpu_set_t mask;
  REQUIRE(sched_getaffinity(0, sizeof(mask), &mask) == 0);
  CHECK(Runtime().processor_count() == CPU_COUNT(&mask));
  CHECK(Runtime().processor_count() >= 1);

  TimeOfDay now;
  REQUIRE(Runtime().time_of_day(&now));
  CHECK(now.hours >= 0);
  CHECK(now.hours < 24);
  CHECK(now.minutes >= 0);
  CHECK(now.minutes < 60);
  CHECK(now.seconds >= 0);
  // 60 is let through for a leap second.
  CHECK(now.seconds <= 60);
  CHECK(now.microseconds >= 0);
  CHECK(now.microseconds < 1000000);
}

std::atomic<int> signals_handled{0};
void CountSignal(int) { ++signals_handled; }

// Shared by the test and its receiving thread. |desc| is set before the thread starts, |tid| is
// atomic because it is polled while the thread runs, and the plain fields are read only after the
// join.
struct BlockedReceive {
  int32_t desc;
  std::atomic<pid_t> tid{0};
  int32_t result = 0;
  int saved_errno = 0;
  char buffer[8] = {};
};

void* ReceiveOnce(void* argument) {
  BlockedReceive* receive = static_cast<BlockedReceive*>(argument);
  receive->tid = static_cast<pid_t>(Runtime().thread_id());
  ByteRange range = {receive->buffer, sizeof(receive->buffer)};
  MessageHeader in = {&range, 1, nullptr, 0, 0};
  receive->result = Runtime().receive_message(receive->desc, &in, 0);
  // errno belongs to each thread, so it has to be copied here for the test to see it.
  receive->saved_errno = errno;
  return nullptr;
}

// True when thread |tid| of this process is asleep (blocked in a call).
bool ThreadIsSleeping(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char text[512] = {};
  size_t length = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  // The state letter follows the thread name in parentheses, and the name may itself hold ')' or
  // spaces. In "12 (a) b) S 1" the last ')' is the one before " S".
  const char* close_paren = std::strrchr(text, ')');
  return length > 0 && close_paren != nullptr && close_paren[1] == ' ' &&
         close_paren[2] == 'S';
}

TEST_CASE("a receive interrupted by a signal is restarted") {
  // A handler installed without SA_RESTART makes the kernel report EINTR.
  struct sigaction action = {};
  struct sigaction saved;
  // Without a handler, SIGUSR1 would end the process.
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  REQUIRE(sigaction(SIGUSR1, &action, &saved) == 0);

  SocketPair pair;
  BlockedReceive receive;
  receive.desc = pair.b.desc();
  pthread_t thread;
  REQUIRE(pthread_create(&thread, nullptr, ReceiveOnce, &receive) == 0);
  while (receive.tid == 0 || !ThreadIsSleeping(receive.tid)) sched_yield();
  int before = signals_handled;
  // Aimed at the receiving thread, which the loop above saw asleep after it published its id. A
  // signal to the whole process could be handled by this thread and interrupt nothing.
  REQUIRE(pthread_kill(thread, SIGUSR1) == 0);
  while (signals_handled == before) sched_yield();
  // Sent only after the handler has run, so the receive had no data when it was interrupted. Had
  // it given up, the result would be -1 instead of 4.
  REQUIRE(Send(pair.a.desc(), "late", {}) == 4);
  REQUIRE(pthread_join(thread, nullptr) == 0);
  CHECK(receive.result == 4);
  CHECK(std::string(receive.buffer, 4) == "late");
  sigaction(SIGUSR1, &saved, nullptr);
}

TEST_CASE("the process table starts as the Linux table and can be restored") {
  RuntimeOperations saved = Runtime();
  // The extra parentheses hand doctest a plain bool, so it does not take the comparison of
  // function pointers apart to print them.
  CHECK((saved.send_message == LinuxRuntimeOperations().send_message));
  CHECK((saved.exit == LinuxRuntimeOperations().exit));
  // A lambda without captures converts to the plain function pointer the table holds. The change
  // applies to every user of Runtime() until the table is assigned again below.
  Runtime().process_id = []() -> int32_t { return 42; };
  CHECK(Runtime().process_id() == 42);
  Runtime() = LinuxRuntimeOperations();
  CHECK(Runtime().process_id() == static_cast<int32_t>(getpid()));
}

}  // namespace
}  // namespace vesk

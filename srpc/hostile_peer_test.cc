// A hostile or broken peer against the server loop and the caller: each
// malformed message ends in its documented outcome (dropped with the loop
// going on, or the loop ending), with no descriptor left open.
#include <doctest/doctest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "srpc/srpc.h"
#include "srpc/test_support.h"

namespace vesk {
namespace {

using testing::Add;
using testing::Echo;
using testing::FirstFragment;
using testing::OneFragmentMessage;
using testing::PutFixedPart;
using testing::PutWord;
using testing::RawMessage;
using testing::RpcHeader;
using testing::Shutdown;
using testing::SocketPair;
using testing::Upper;
using testing::WordAt;

// Drives the server loop and the client call with hand-built wire bytes over a socket pair, the
// real code running on a second thread. HostileRequests lists the malformed requests with their
// expected outcomes, and the first test sends each, then probes with a plain add request to see
// whether the loop still serves. Later tests check clipped or completed results, swap roles to
// feed bad responses to a caller, and block the server on unread answers. CloseFd closes the
// descriptor it is given, so any left over at the end had no owner.
void CloseFd(RpcRecord* rpc, ArgVector in, ArgVector, SrpcClosure* done) {
  Runtime().close(in[0]->value.h);
  rpc->result = SRPC_OK;
  done->Run(done);
}

// Claims more array elements than the caller's capacity.
void Boastful(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  // Only the count is raised and no data is written, so the test sees purely how the response
  // limits the count.
  out[0]->value.count = 1000000;
  rpc->result = SRPC_OK;
  done->Run(done);
}

// The raw requests name methods by these numbers, which start at 1 because 0 is discovery.
// Reordering the rows would send the requests to other handlers.
const HandlerEntry kTable[] = {
    {"add:ii:i", Add},          // 1
    {"echo:C:C", Echo},         // 2
    {"upper:s:s", Upper},       // 3
    {"close_fd:h:", CloseFd},   // 4
    {"shutdown::", Shutdown},   // 5
    {"boastful::C", Boastful},  // 6
    {nullptr, nullptr},
};

// The parts follow in wire order: templates for the results, then values, then payload. The two
// counts are written as given and not compared with the parts, which lets a case make them
// disagree.
std::vector<uint8_t> Body(uint32_t rpc, uint32_t values, uint32_t templates,
                          const std::vector<uint8_t>& parts) {
  std::vector<uint8_t> bytes = RpcHeader(1, rpc, 256, values, templates);
  bytes.insert(bytes.end(), parts.begin(), parts.end());
  return bytes;
}

// The valid probe request: one template for the int result, then 20 and 22, so a working loop
// answers 42.
std::vector<uint8_t> AddRequest() {
  std::vector<uint8_t> parts;
  PutFixedPart(&parts, 'i', 0);
  PutFixedPart(&parts, 'i', 20);
  PutFixedPart(&parts, 'i', 22);
  return OneFragmentMessage(Body(1, 2, 1, parts));
}

// A later fragment has one 8-byte header and no totals. The declared counts are independent of the
// data's size, so a case can misstate them.
std::vector<uint8_t> Fragment(uint32_t bytes, uint32_t descs,
                              const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  PutWord(&out, bytes);
  PutWord(&out, descs);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// One record is one send on the socket, which is what the receiver takes as one fragment.
struct Record {
  std::vector<uint8_t> bytes;
  int descs = 0;  // copies of a pipe end attached
};

enum class Outcome {
  kServed,             // answered, what had no owner closed
  kDroppedLoopGoesOn,  // no answer, the next request is served
  kLoopEnds,           // no answer, the server loop ends
  kPeerCloses,         // the peer goes away mid-message
};

// The records go out in order, without waiting for anything in between.
struct Case {
  const char* name;
  std::vector<Record> records;
  Outcome outcome;
};

std::vector<Case> HostileRequests() {
  std::vector<Case> cases;
  std::vector<uint8_t> add_parts;
  PutFixedPart(&add_parts, 'i', 0);
  PutFixedPart(&add_parts, 'i', 1);
  PutFixedPart(&add_parts, 'i', 2);
  {
    // The fixed parts lie beyond the first fragment: consumed and dropped.
    std::vector<uint8_t> header = RpcHeader(1, 1, 256, 2, 1);
    // The totals are right: 28 bytes of RPC header plus three 16-byte parts make 76, sent as 28
    // and 48. Only the split is wrong.
    cases.push_back({"fixed parts outside the first fragment",
                     {{FirstFragment(28 + 48, 0, 28, 0, header)},
                      {Fragment(48, 0, add_parts)}},
                     Outcome::kDroppedLoopGoesOn});
  }
  {
    std::vector<uint8_t> header = RpcHeader(1, 1, 256, 2, 1);
    // The record carries 28 data bytes but declares 76. FragmentLengthIsSane refuses only headers
    // that declare less than arrived, so the drop has to come from a later step.
    cases.push_back({"a fragment header that claims more than it carries",
                     {{FirstFragment(28 + 48, 0, 28 + 48, 0, header)}},
                     Outcome::kDroppedLoopGoesOn});
  }
  {
    std::vector<uint8_t> parts;
    PutFixedPart(&parts, 'C', 100);
    PutFixedPart(&parts, 'C', 1000);
    parts.insert(parts.end(), 10, 'p');
    // The value claims 1000 bytes while 10 follow, though the fragment's own lengths are
    // consistent.
    cases.push_back({"a payload shorter than its count",
                     {{OneFragmentMessage(Body(2, 1, 1, parts))}},
                     Outcome::kDroppedLoopGoesOn});
  }
  struct Huge {
    const char* name;
    char template_tag;
    uint32_t capacity;
    char value_tag;
    uint32_t count;
  };
  // The third row is one byte over 64 MiB. The fourth stays under that with each 40 MiB part but
  // reaches 80 MiB together. In the 'L' row, 0x40000000 elements of 8 bytes make 2^33, which is 0
  // in 32 bits.
  const Huge kHuge[] = {
      {"an input count of 2^32-1", 'C', 10, 'C', 0xFFFFFFFF},
      {"a result capacity of 2^32-1", 'C', 0xFFFFFFFF, 'C', 0},
      {"a result capacity just over the cap", 'C', (64u << 20) + 1, 'C', 0},
      {"an input and a result that together pass the cap", 'C', 40u << 20, 'C',
       40u << 20},
      {"a long array whose bytes overflow 32 bits", 'L', 0x40000000, 'C', 0},
      {"a string of 2^32-1 bytes", 's', 0, 's', 0xFFFFFFFF},
  };
  for (const Huge& h : kHuge) {
    // No payload follows the two fixed parts, so the counts alone must lead to the drop, before
    // memory of that size is asked for.
    std::vector<uint8_t> parts;
    PutFixedPart(&parts, h.template_tag, h.capacity);
    PutFixedPart(&parts, h.value_tag, h.count);
    cases.push_back(
        {h.name,
         {{OneFragmentMessage(Body(h.value_tag == 's' ? 3 : 2, 1, 1, parts))}},
         Outcome::kDroppedLoopGoesOn});
  }
  {
    std::vector<uint8_t> parts;
    PutFixedPart(&parts, 'h', 99);
    // One descriptor goes to the handler and two have no owner. The 99 on the wire must not be
    // what the handler closes, or the received descriptor would stay open and upset the final
    // count.
    cases.push_back({"more descriptors than handles",
                     {{OneFragmentMessage(Body(4, 1, 0, parts), 3), 3}},
                     Outcome::kServed});
    cases.push_back({"a handle without a descriptor",
                     {{OneFragmentMessage(Body(4, 1, 0, parts))}},
                     Outcome::kDroppedLoopGoesOn});
    // The add method takes no handles, so both descriptors must be closed while the call itself is
    // still answered.
    cases.push_back({"descriptors to a method without handles",
                     {{OneFragmentMessage(Body(1, 2, 1, add_parts), 2), 2}},
                     Outcome::kServed});
  }
  {
    std::vector<uint8_t> header = RpcHeader(1, 1, 256, 0, 0);
    // The totals promise 100 bytes and 28 arrive, so 72 are outstanding when an empty fragment
    // comes. FragmentLengthIsSane refuses it, since waiting on such fragments might never end.
    cases.push_back(
        {"a later fragment without progress",
         {{FirstFragment(100, 0, 28, 0, header)}, {Fragment(0, 0, {})}},
         Outcome::kDroppedLoopGoesOn});
  }
  // The request names the shutdown method on purpose: if it were run instead of dropped, the loop
  // would end and the add probe would get no answer.
  cases.push_back({"descriptors the fragment does not declare",
                   {{OneFragmentMessage(RpcHeader(1, 5, 256, 0, 0)), 2}},
                   Outcome::kDroppedLoopGoesOn});
  // 20 bytes cannot hold the 28-byte RPC header. Unlike the cases above, this one and the next
  // three end the loop.
  cases.push_back({"a header cut short",
                   {{OneFragmentMessage(std::vector<uint8_t>(20, 0))}},
                   Outcome::kLoopEnds});
  // The two length headers take 16 bytes, so 12 cannot even hold the totals and the first
  // fragment's counts.
  cases.push_back({"a record shorter than the length headers",
                   {{std::vector<uint8_t>(12, 0)}},
                   Outcome::kLoopEnds});
  cases.push_back({"a value count of 2^32-1",
                   {{OneFragmentMessage(RpcHeader(1, 1, 256, 0xFFFFFFFF, 1))}},
                   Outcome::kLoopEnds});
  cases.push_back({"totals of zero",
                   {{FirstFragment(0, 0, 0, 0, {})}},
                   Outcome::kLoopEnds});
  {
    std::vector<uint8_t> header = RpcHeader(1, 1, 256, 2, 1);
    header.insert(header.end(), add_parts.begin(), add_parts.begin() + 16);
    // Of the 76 bytes promised only 44 are sent, so the server is waiting for 32 more when the
    // test closes its end.
    cases.push_back({"a peer that closes mid-message",
                     {{FirstFragment(28 + 48, 0, 28 + 16, 0, header)}},
                     Outcome::kPeerCloses});
  }
  return cases;
}

TEST_CASE("hostile requests end in their documented outcome") {
  for (const Case& c : HostileRequests()) {
    CAPTURE(std::string(c.name));
    // Counted before the pipe and sockets exist and compared after the inner scope has ended, so a
    // descriptor kept by either side shows up.
    const int baseline = testing::OpenDescriptorCount();
    {
      int write_end = -1;
      int read_end = testing::MakePipe(&write_end);
      SocketPair pair;
      bool served = false;
      std::thread server(
          [&] { served = RunServerLoop(pair.b(), kTable, nullptr); });
      for (const Record& record : c.records) {
        // The entries name the same pipe end, but the receiver gets a separate descriptor for each
        // one, and each needs its own close.
        std::vector<int> descs(record.descs, read_end);
        CHECK(testing::SendRaw(pair.a(), record.bytes, descs) ==
              static_cast<long>(record.bytes.size()));
      }
      if (c.outcome == Outcome::kServed) {
        RawMessage response;
        REQUIRE(testing::ReceiveRaw(pair.a(), &response));
        // The RPC header starts after 16 bytes of length headers, and its result word is at offset
        // 16; 256 is the value the caller sees as SRPC_OK.
        CHECK(WordAt(response.bytes, 16 + 16) == 256);
        CHECK(response.descs.empty());
      }
      if (c.outcome == Outcome::kDroppedLoopGoesOn ||
          c.outcome == Outcome::kServed) {
        testing::SendRaw(pair.a(), AddRequest());
        RawMessage response;
        REQUIRE(testing::ReceiveRaw(pair.a(), &response));
        CHECK(WordAt(response.bytes, 16 + 12) == 1);  // no answer before it
        // The first fixed part follows the 28-byte RPC header and holds its value at offset 8,
        // here 20 + 22.
        CHECK(WordAt(response.bytes, 16 + 28 + 8) == 42);
        testing::SendRaw(pair.a(),
                         OneFragmentMessage(RpcHeader(1, 5, 256, 0, 0)));
        REQUIRE(testing::ReceiveRaw(pair.a(), &response));
      } else if (c.outcome == Outcome::kPeerCloses) {
        pair.CloseA();
      }
      // In the cases that end the loop nothing more is sent, so the join returning is itself the
      // proof. It also makes reading `served` free of a race.
      server.join();
      // The loop reports success in every case, even when a malformed message or a closed peer
      // ended it; a failed send is what the last test expects to yield false.
      CHECK(served);
      if (c.outcome == Outcome::kLoopEnds) {
        CHECK_FALSE(testing::Readable(pair.a()));  // nothing answered
      }
      close(read_end);
      close(write_end);
    }
    CHECK(testing::OpenDescriptorCount() == baseline);
  }
}

TEST_CASE("a string input without its NUL still ends") {
  SocketPair pair;
  std::thread server([&] { RunServerLoop(pair.b(), kTable, nullptr); });
  std::vector<uint8_t> parts;
  PutFixedPart(&parts, 's', 0);
  // The count of 3 covers just the letters, with no NUL among them.
  PutFixedPart(&parts, 's', 3);
  parts.insert(parts.end(), {'a', 'b', 'c'});
  testing::SendRaw(pair.a(), OneFragmentMessage(Body(3, 1, 1, parts)));
  RawMessage response;
  REQUIRE(testing::ReceiveRaw(pair.a(), &response));
  CHECK(WordAt(response.bytes, 16 + 16) == 256);
  // The answer has one byte more than the input: three letters and the NUL that the server side
  // supplied.
  CHECK(WordAt(response.bytes, 16 + 28 + 8) == 4);
  CHECK(std::string(response.bytes.end() - 4, response.bytes.end()) ==
        std::string("ABC\0", 4));
  testing::SendRaw(pair.a(), OneFragmentMessage(RpcHeader(1, 5, 256, 0, 0)));
  server.join();
}

TEST_CASE("a response never carries more than the caller's capacity") {
  SocketPair pair;
  std::thread server([&] { RunServerLoop(pair.b(), kTable, nullptr); });
  std::vector<uint8_t> parts;
  // For an array result the template's count is the caller's capacity, so the handler's 1000000
  // must come back as 16.
  PutFixedPart(&parts, 'C', 16);
  testing::SendRaw(pair.a(), OneFragmentMessage(Body(6, 0, 1, parts)));
  RawMessage response;
  REQUIRE(testing::ReceiveRaw(pair.a(), &response));
  CHECK(WordAt(response.bytes, 16 + 28 + 8) == 16);
  // Length headers, RPC header, one fixed part and 16 payload bytes: 76 in all.
  CHECK(response.bytes.size() == 16 + 28 + 16 + 16);
  testing::SendRaw(pair.a(), OneFragmentMessage(RpcHeader(1, 5, 256, 0, 0)));
  server.join();
}

TEST_CASE("a response string of 2^32-1 bytes fails the call") {
  SocketPair pair;
  SrpcChannel channel = {};
  // The channel is put together by hand, because InitClientChannel would start with a discovery
  // call that nobody here answers.
  channel.message_channel = MessageChannelNew(pair.a());
  REQUIRE(SetClientServiceFromText(&channel, "name::s\n"));
  char* text = nullptr;
  VeskSrpcError result = SRPC_OK;
  std::thread caller(
      [&] { result = CallBySignature(&channel, "name::s", &text); });
  RawMessage request;
  REQUIRE(testing::ReceiveRaw(pair.b(), &request));
  // A leading 0 marks a response, and the method number is 0 because a service built from text
  // numbers its lines from there.
  std::vector<uint8_t> bytes = RpcHeader(0, 0, 256, 1, 0);
  PutFixedPart(&bytes, 's', 0xFFFFFFFF);
  testing::SendRaw(pair.b(), OneFragmentMessage(bytes));
  caller.join();
  CHECK(result == SRPC_INTERNAL_ERROR);
  // CallVariadic stores the string pointer even after a failed call, so this also shows that no
  // partial string was left in the record.
  CHECK(text == nullptr);
  DestroyChannel(&channel);
}

TEST_CASE("a response with stray descriptors leaves none open") {
  int write_end = -1;
  int read_end = testing::MakePipe(&write_end);
  // The pipe is already open here and is closed after the last check, so it counts on both sides
  // of the comparison.
  const int baseline = testing::OpenDescriptorCount();
  {
    SocketPair pair;
    SrpcChannel channel = {};
    channel.message_channel = MessageChannelNew(pair.a());
    REQUIRE(SetClientServiceFromText(&channel, "get::h\nnone::i\n"));
    int desc = -2;
    int32_t value = 0;
    VeskSrpcError with_handle = SRPC_INTERNAL_ERROR;
    VeskSrpcError without = SRPC_OK;
    std::thread caller([&] {
      with_handle = CallBySignature(&channel, "get::h", &desc);
      without = CallBySignature(&channel, "none::i", &value);
    });
    RawMessage request;
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    std::vector<uint8_t> bytes = RpcHeader(0, 0, 256, 1, 0);
    PutFixedPart(&bytes, 'h', 0);
    // One handle, three descriptors: two have no owner.
    testing::SendRaw(pair.b(), OneFragmentMessage(bytes, 3),
                     {read_end, read_end, read_end});
    // The caller makes its calls one after the other, so this second request arrives only once the
    // first response has been handled.
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    std::vector<uint8_t> lacking = RpcHeader(0, 1, 256, 1, 0);
    PutFixedPart(&lacking, 'i', 0);
    // A descriptor with a result that is not a handle: the call completes
    // and the descriptor is closed.
    testing::SendRaw(pair.b(), OneFragmentMessage(lacking, 1), {read_end});
    caller.join();
    CHECK(with_handle == SRPC_OK);
    REQUIRE(desc >= 0);
    // The received descriptor has a number of its own, so the test compares the underlying file
    // and not the numbers.
    CHECK(testing::SameFile(desc, read_end));
    // A completed call hands the descriptor to the caller, so the test must close it before the
    // count is compared.
    close(desc);
    CHECK(without == SRPC_OK);
    DestroyChannel(&channel);
  }
  CHECK(testing::OpenDescriptorCount() == baseline);
  close(read_end);
  close(write_end);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST_CASE("a peer that never reads its answers ends the loop with a failure") {
  SocketPair pair;
  // Starts as true so that only the loop's own return value can make the final check pass.
  bool served = true;
  std::thread server(
      [&] { served = RunServerLoop(pair.b(), kTable, nullptr); });
  // Requests until the server takes no more: its answers have filled the
  // queue towards this end, which never reads them, so it is stuck on an
  // answer with requests still queued. Closing this end fails that send.
  std::vector<uint8_t> request = AddRequest();
  int sent_count = 0;
  for (;;) {
    // MSG_DONTWAIT makes a full queue show up as a failed send instead of blocking the test, and
    // MSG_NOSIGNAL prevents a SIGPIPE.
    if (send(pair.a(), request.data(), request.size(),
             MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
      ++sent_count;
      continue;
    }
    struct pollfd writable = {pair.a(), POLLOUT, 0};
    // A full queue may just mean the server is slow. Only when no room appears for 500 ms is it
    // taken to be stuck.
    if (poll(&writable, 1, 500) <= 0) break;
  }
  CHECK(sent_count > 0);
  pair.CloseA();
  server.join();
  CHECK_FALSE(served);
}

}  // namespace
}  // namespace vesk

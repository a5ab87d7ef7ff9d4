// Tests of calls and the server loop: the request and response bytes, calls
// by signature and number, discovery, nested serving, the break result,
// dropped requests, descriptors across processes, and failed calls.
#include <doctest/doctest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
using testing::RawMessage;
using testing::RpcHeader;
using testing::Shutdown;
using testing::SocketPair;
using testing::Upper;
using testing::WordAt;

// A channel that calls methods listed in |client_text| and serves nothing.
void MakeClient(SrpcChannel* channel, int fd, const char* client_text) {
  // The channel is an uninitialised local in the tests, so every field not set below has to start
  // as zero. In particular no server service is set, which the last failed-call test relies on.
  std::memset(channel, 0, sizeof(*channel));
  channel->message_channel = MessageChannelNew(fd);
  // Method numbers follow the lines of |client_text| from 0, with no discovery line added.
  // "text:s:\nempty:s:\n" makes text 0 and empty 1, while a client that used discovery has
  // service_discovery at 0.
  REQUIRE(SetClientServiceFromText(channel, client_text));
}

// --- Handlers of the test server ------------------------------------------

// Reads one int from the descriptor it is given, and closes it.
void ReadFd(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  int32_t value = -1;
  // The handler owns the descriptor it receives, so it must close it whether or not the read
  // works.
  int desc = in[0]->value.h;
  // Failure is the default. A short or failed read leaves it in place and the int result unset.
  rpc->result = SRPC_APP_ERROR;
  if (Runtime().read(desc, &value, sizeof(value)) == sizeof(value)) {
    out[0]->value.i = value;
    rpc->result = SRPC_OK;
  }
  Runtime().close(desc);
  done->Run(done);
}

// Writes nothing into its array result and fails.
void Lazy(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure* done) {
  // The result buffer is left untouched on purpose, so the client can see what the serving side
  // put there before the handler ran.
  rpc->result = SRPC_APP_ERROR;
  done->Run(done);
}

// Returns without running its closure.
void Forgetful(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure*) {
  // The closure has no name because it is never run. The client test expects SRPC_OK all the same,
  // so the answer has to be sent after the handler returns.
  rpc->result = SRPC_OK;
}

// Runs its closure twice.
void Twice(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure* done) {
  rpc->result = SRPC_OK;
  done->Run(done);
  // The second run must not send a second answer, since the client would take it for the answer to
  // its next call.
  done->Run(done);
}

// The position in this table is the method's number on the wire, because service_discovery takes
// 0. The raw requests below use 1, 4, 8 and 9 directly, so new entries belong before the null
// entry that ends the table and after all others.
const HandlerEntry kTable[] = {
    {"add:ii:i", Add},           // 1
    {"echo:C:C", Echo},          // 2
    {"upper:s:s", Upper},        // 3
    {"read_fd:h:i", ReadFd},     // 4
    {"lazy::C", Lazy},           // 5
    {"forgetful::", Forgetful},  // 6
    {"twice::", Twice},          // 7
    {"shutdown::", Shutdown},    // 8
    {"unserved:i:i", nullptr},   // 9
    {nullptr, nullptr},
};

// A server loop on one end of a pair, in a thread.
struct TestServer {
  // Member order matters: the thread starts in its own initializer and uses |pair| and |served|,
  // so both must be constructed before it.
  SocketPair pair;
  // Written by the server thread when the loop returns, so a test may read it after joining the
  // thread and not before.
  bool served = false;
  std::thread thread{
      [this] { served = RunServerLoop(pair.b(), kTable, this); }};
  ~TestServer() {
    // Joining waits for the loop to end, and |pair| is destroyed after this body, so its
    // destruction cannot be what ends the loop. Tests therefore send shutdown first. Those that
    // check |served| have already joined, hence the joinable test.
    if (thread.joinable()) thread.join();
  }
};

// Raw request bytes: header, templates, values (fixed parts), payloads.
// |descs| is the number of descriptors that travel with it.
std::vector<uint8_t> Request(uint32_t rpc, const std::vector<uint8_t>& parts,
                             uint32_t values, uint32_t templates,
                             uint32_t descs = 0) {
  // |values| and |templates| go into the header as given and are not compared with |parts|. This
  // lets a test declare counts that disagree with the bytes that follow.
  std::vector<uint8_t> bytes = RpcHeader(1, rpc, 256, values, templates);
  bytes.insert(bytes.end(), parts.begin(), parts.end());
  return OneFragmentMessage(bytes, descs);
}

// The call blocks until it is answered, so it runs in a thread while the test plays the server on
// the other end and looks at the raw bytes.
TEST_CASE("a request with no values is the header alone") {
  SocketPair pair;
  SrpcChannel channel;
  MakeClient(&channel, pair.a(), "nothing::\n");
  VeskSrpcError result = SRPC_INTERNAL_ERROR;
  std::thread caller([&] { result = CallBySignature(&channel, "nothing::"); });
  RawMessage request;
  REQUIRE(testing::ReceiveRaw(pair.b(), &request));
  REQUIRE(request.bytes.size() == 16 + 28);
  // The first four words are the 16 bytes in front of the fragment, with its size of 28. The other
  // seven are the RPC header: the 1 marks a request, then come rpc number 0, result 256, and zero
  // values and templates.
  const uint32_t kWords[] = {28, 0, 28, 0, 0xC0DA0002, 0, 1, 0, 256, 0, 0};
  for (size_t i = 0; i < 11; ++i) {
    CAPTURE(i);
    CHECK(WordAt(request.bytes, 4 * i) == kWords[i]);
  }
  // The answer reprises the header with 0 in the request field and the same rpc number. Without it
  // the caller thread would never return and the join would hang.
  testing::SendRaw(pair.b(), OneFragmentMessage(RpcHeader(0, 0, 256, 0, 0)));
  caller.join();
  CHECK(result == SRPC_OK);
  DestroyChannel(&channel);
}

// The NUL counts as part of the string, so "abc" declares length 4 and the empty string declares 1
// instead of 0.
TEST_CASE("a string of three characters travels with length 4") {
  SocketPair pair;
  SrpcChannel channel;
  MakeClient(&channel, pair.a(), "text:s:\nempty:s:\n");
  std::thread caller([&] {
    CallBySignature(&channel, "text:s:", "abc");
    CallBySignature(&channel, "empty:s:", "");
  });
  struct Case {
    uint32_t rpc;
    uint32_t length;
    std::vector<uint8_t> payload;
  };
  const Case kCases[] = {{0, 4, {'a', 'b', 'c', 0}}, {1, 1, {0}}};
  for (const Case& c : kCases) {
    CAPTURE(c.rpc);
    RawMessage request;
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    // Each value has a 16-byte fixed part, and the characters follow after it. For "abc" this is
    // 16 + 28 + 16 + 4 = 64 bytes, for the empty string 61.
    REQUIRE(request.bytes.size() == 16 + 28 + 16 + c.length);
    CHECK(WordAt(request.bytes, 16 + 12) == c.rpc);
    CHECK(WordAt(request.bytes, 16 + 20) == 1);  // one value
    CHECK(WordAt(request.bytes, 16 + 28) == 's');
    CHECK(WordAt(request.bytes, 16 + 28 + 4) == 0);
    CHECK(WordAt(request.bytes, 16 + 28 + 8) == c.length);
    CHECK(WordAt(request.bytes, 16 + 28 + 12) == 0);
    CHECK(std::vector<uint8_t>(request.bytes.end() - c.length,
                               request.bytes.end()) == c.payload);
    // The caller thread makes its second call after the first returns, so each request must be
    // answered before the next can be received.
    testing::SendRaw(pair.b(),
                     OneFragmentMessage(RpcHeader(0, c.rpc, 256, 0, 0)));
  }
  caller.join();
  DestroyChannel(&channel);
}

TEST_CASE("an array result returns the count that arrived") {
  SocketPair pair;
  SrpcChannel channel;
  MakeClient(&channel, pair.a(), "get::C\n");
  // The 'x' filling shows which bytes the answer wrote.
  std::vector<char> buffer(4000, 'x');
  // In and out value: the capacity of |buffer| going in, the number of elements that arrived
  // coming out.
  uint32_t count = 4000;
  VeskSrpcError result = SRPC_INTERNAL_ERROR;
  std::thread caller([&] {
    result = CallBySignature(&channel, "get::C", &count, buffer.data());
  });
  RawMessage request;
  REQUIRE(testing::ReceiveRaw(pair.b(), &request));
  CHECK(WordAt(request.bytes, 16 + 24) == 1);  // one template
  CHECK(WordAt(request.bytes, 16 + 28) == 'C');
  // The template tells the server the caller's capacity, in the same word where a value carries
  // its count.
  CHECK(WordAt(request.bytes, 16 + 28 + 8) == 4000);
  // A response carries values and no templates, so the counts are 1 and 0 where the request had
  // one template.
  std::vector<uint8_t> response = RpcHeader(0, 0, 256, 1, 0);
  PutFixedPart(&response, 'C', 123);
  response.insert(response.end(), 123, 'r');
  testing::SendRaw(pair.b(), OneFragmentMessage(response));
  caller.join();
  CHECK(result == SRPC_OK);
  CHECK(count == 123);
  CHECK(buffer[0] == 'r');
  CHECK(buffer[122] == 'r');
  // Elements past the count that arrived stay as the caller left them; the buffer is not cleared
  // up to its capacity.
  CHECK(buffer[123] == 'x');
  DestroyChannel(&channel);
}

TEST_CASE("a descriptor the caller does not receive is closed") {
  // A descriptor that came with a failed answer, or for a result the caller
  // did not ask for, used to stay open in the caller's process.
  struct Case {
    const char* name;
    uint32_t result;
    // False passes a null pointer for the result, which tells the call to discard the handle.
    bool take_handle;
    VeskSrpcError expected;
  };
  const Case kCases[] = {
      {"a failed answer", SRPC_APP_ERROR, true, SRPC_APP_ERROR},
      {"no place for the handle", SRPC_OK, false, SRPC_OK},
  };
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.name));
    SocketPair pair;
    SrpcChannel channel;
    MakeClient(&channel, pair.a(), "get::h\n");
    int write_end = -1;
    const int read_end = testing::MakePipe(&write_end);
    // Without O_NONBLOCK a leaked write end would make the final read hang. With it, the read
    // returns -1 and the check fails at once.
    REQUIRE(fcntl(read_end, F_SETFL, O_NONBLOCK) == 0);
    int handle = 12345;
    VeskSrpcError result = SRPC_INTERNAL_ERROR;
    std::thread caller([&] {
      result = CallBySignature(&channel, "get::h",
                               c.take_handle ? &handle : nullptr);
    });
    RawMessage request;
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    std::vector<uint8_t> response = RpcHeader(0, 0, c.result, 1, 0);
    PutFixedPart(&response, 'h', 0);
    testing::SendRaw(pair.b(), OneFragmentMessage(response, 1), {write_end});
    // The sent copy is now the last write end, so the read end reports end of file exactly when
    // the client has closed what it received.
    close(write_end);
    caller.join();
    CHECK(result == c.expected);
    // The starting value 12345 must be replaced: after a failed answer the caller sees -1, not a
    // stale number that looks like a descriptor.
    if (c.take_handle) CHECK(handle == -1);
    char byte = 0;
    CHECK(read(read_end, &byte, 1) == 0);  // end of file: no writer is left
    close(read_end);
    DestroyChannel(&channel);
  }
}

// Each case makes two calls on one channel. The first gets the bad response and must fail; the
// second must find its own answer, which works only if the rest of the bad message was consumed.
TEST_CASE("a bad response fails the call and is not left behind") {
  struct Case {
    const char* name;
    std::vector<uint8_t> response;
  };
  auto with_count = [](uint32_t count, uint32_t request_id) {
    std::vector<uint8_t> bytes = RpcHeader(0, 0, 256, 1, 0, request_id);
    PutFixedPart(&bytes, 'C', count);
    // A count of 4001 gets its full payload, so there are real bytes to discard. For 2^32-1 the
    // payload is left out, as building it would take 4 GiB.
    bytes.insert(bytes.end(), count < 5000 ? count : 0, 'r');
    return OneFragmentMessage(bytes);
  };
  std::vector<uint8_t> wrong_tag = RpcHeader(0, 0, 256, 1, 0);
  PutFixedPart(&wrong_tag, 'I', 1);
  testing::PutWord(&wrong_tag, 7);
  std::vector<uint8_t> short_payload = RpcHeader(0, 0, 256, 1, 0);
  // Declares ten elements and carries none.
  PutFixedPart(&short_payload, 'C', 10);
  std::vector<uint8_t> extra_values = RpcHeader(0, 0, 256, 2, 0);
  PutFixedPart(&extra_values, 'C', 0);
  PutFixedPart(&extra_values, 'C', 0);
  const Case kCases[] = {
      {"more elements than the capacity", with_count(4001, 0)},
      {"a count of 2^32-1", with_count(0xFFFFFFFF, 0)},
      {"another request id", with_count(5, 9)},
      {"another letter", OneFragmentMessage(wrong_tag)},
      {"a payload shorter than declared", OneFragmentMessage(short_payload)},
      {"more results than the call has", OneFragmentMessage(extra_values)},
  };
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    CAPTURE(case_name);
    SocketPair pair;
    SrpcChannel channel;
    MakeClient(&channel, pair.a(), "get::C\n");
    std::vector<char> buffer(4000);
    uint32_t count = 4000;
    // Both results start with the value the test does not expect, so a call that never ran cannot
    // pass.
    VeskSrpcError first = SRPC_OK;
    VeskSrpcError second = SRPC_INTERNAL_ERROR;
    std::thread caller([&] {
      first = CallBySignature(&channel, "get::C", &count, buffer.data());
      // The failed call may have changed |count|, and the next call reads it as the capacity.
      count = 4000;
      second = CallBySignature(&channel, "get::C", &count, buffer.data());
    });
    RawMessage request;
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    testing::SendRaw(pair.b(), c.response);
    REQUIRE(testing::ReceiveRaw(pair.b(), &request));
    // Request id 0 is right for the second call as well as the first, while the 9 in the case
    // above is refused.
    testing::SendRaw(pair.b(), with_count(3, 0));
    caller.join();
    CHECK(first == SRPC_INTERNAL_ERROR);
    CHECK(second == SRPC_OK);
    CHECK(count == 3);
    DestroyChannel(&channel);
  }
}

TEST_CASE("a call the client service lacks sends nothing") {
  SocketPair pair;
  SrpcChannel channel;
  MakeClient(&channel, pair.a(), "PPB_Core_GetTime:d:\n");
  double time = 0;
  // The lookup takes the whole signature, not the name alone: the service has "d" as an input, and
  // the call asks for it as a result.
  CHECK(CallBySignature(&channel, "PPB_Core_GetTime::d", &time) ==
        SRPC_APP_ERROR);
  // One method is listed, so 0 is the only valid number.
  CHECK(CallByNumber(&channel, 1, &time) == SRPC_BAD_RPC_NUMBER);
  CHECK_FALSE(testing::Readable(pair.b()));

  // Vectors that disagree with the method's letters are refused too.
  ArgVector inputs = AllocArgVector(1);
  // A method without results still takes a vector, one of length zero.
  ArgVector outputs = AllocArgVector(0);
  inputs[0]->tag = 'i';
  CHECK(InvokeV(&channel, 0, inputs, outputs) == SRPC_IN_TYPE_MISMATCH);
  inputs[0]->tag = 'd';
  ArgVector too_many = AllocArgVector(1);
  too_many[0]->tag = 'i';
  // The inputs are right by now, so the extra result is what gets refused; the method has no
  // results at all.
  CHECK(InvokeV(&channel, 0, inputs, too_many) == SRPC_OUT_TYPE_MISMATCH);
  CHECK(InvokeV(&channel, 7, inputs, outputs) == SRPC_BAD_RPC_NUMBER);
  CHECK_FALSE(testing::Readable(pair.b()));
  FreeArgVector(inputs);
  FreeArgVector(outputs);
  FreeArgVector(too_many);
  DestroyChannel(&channel);
}

TEST_CASE("a client learns the server's methods and calls them") {
  TestServer server;
  SrpcChannel channel;
  // Discovery runs inside this call, so the server loop must already be running or about to run on
  // the other end.
  REQUIRE(InitClientChannel(&channel, server.pair.a()));
  // The discovery method leads the text, which puts add at number 1. A method with a null handler
  // is listed too, though requests for it are dropped.
  CHECK(std::string(channel.client->service_text) ==
        "service_discovery::C\nadd:ii:i\necho:C:C\nupper:s:s\nread_fd:h:i\n"
        "lazy::C\nforgetful::\ntwice::\nshutdown::\nunserved:i:i\n");

  int32_t sum = 0;
  CHECK(CallBySignature(&channel, "add:ii:i", 2, 40, &sum) == SRPC_OK);
  CHECK(sum == 42);

  std::vector<char> echoed(100, 'x');
  uint32_t count = 100;
  // An input array takes its length and then its data. The five characters of "hello" travel
  // without a NUL, so the capacity of 100 comes back as 5.
  CHECK(CallBySignature(&channel, "echo:C:C", 5u, "hello", &count,
                        echoed.data()) == SRPC_OK);
  CHECK(count == 5);
  CHECK(std::string(echoed.data(), 5) == "hello");

  char* upper = nullptr;
  CHECK(CallBySignature(&channel, "upper:s:s", "quiet", &upper) == SRPC_OK);
  REQUIRE(upper != nullptr);
  CHECK(std::string(upper) == "QUIET");
  // A string result is heap memory that passes to the caller, to be released with free.
  std::free(upper);

  // Result buffers start zero-filled on the serving side.
  std::vector<char> lazy(64, 'x');
  count = 64;
  CHECK(CallBySignature(&channel, "lazy::C", &count, lazy.data()) ==
        SRPC_APP_ERROR);
  CHECK(count == 64);
  // The array comes back although the call failed, and all 64 'x' bytes have been overwritten by
  // the server's zeroes.
  CHECK(lazy == std::vector<char>(64, 0));

  // A handler that forgets its closure still answers, with its result.
  CHECK(CallBySignature(&channel, "forgetful::") == SRPC_OK);
  CHECK(CallBySignature(&channel, "twice::") == SRPC_OK);
  // This call would read a surplus answer from twice if one had been sent. A sum of 2 shows the
  // channel is still in step.
  CHECK(CallBySignature(&channel, "add:ii:i", 1, 1, &sum) == SRPC_OK);
  CHECK(sum == 2);

  CHECK(CallBySignature(&channel, "shutdown::") == SRPC_OK);
  server.thread.join();
  CHECK(server.served);
  DestroyChannel(&channel);
}

TEST_CASE("discovery answers the text with its NUL when it fits") {
  // One method whose name makes the text |total| characters long.
  struct Case {
    size_t total;
    bool fits;
  };
  // The discovery line alone is 21 characters, which is the empty table. The limit is 4000 bytes
  // with the NUL: 3999 + 1 fits, 4000 + 1 does not.
  const Case kCases[] = {{22 - 1, true}, {3999, true}, {4000, false}};
  for (const Case& c : kCases) {
    CAPTURE(c.total);
    std::string name;
    std::vector<HandlerEntry> table;
    const size_t discovery_line = std::strlen("service_discovery::C\n");
    if (c.total > discovery_line) {
      // The 3 covers "::" and the newline that ends the method's line. For 3999 this gives 3999 -
      // 21 - 3 = 3975 letters.
      name = std::string(c.total - discovery_line - 3, 'm') + "::";
      // The entry keeps a pointer into |name|, so |name| must stay unchanged and alive until the
      // server thread is joined.
      table.push_back(HandlerEntry{name.c_str(), Shutdown});
    }
    table.push_back(HandlerEntry{nullptr, nullptr});
    SocketPair pair;
    std::thread server([&] { RunServerLoop(pair.b(), table.data(), nullptr); });
    SrpcChannel channel;
    CHECK(InitClientChannel(&channel, pair.a()) == c.fits);
    if (c.fits) {
      CHECK(std::strlen(channel.client->service_text) == c.total);
      CHECK(channel.client->service_text_length == c.total);
      // The null entry in the table stands in number for the discovery method, so the sizes agree:
      // 1 for the empty table, 2 with one method.
      CHECK(MethodCount(channel.client) == table.size());
      DestroyChannel(&channel);
    }
    pair.CloseA();  // ends the server loop
    server.join();
  }
}

TEST_CASE("discovery fails when the text does not fit") {
  // A server whose service text is longer than the discovery buffer.
  static std::vector<std::string> names;
  static std::vector<HandlerEntry> table;
  names.clear();
  table.clear();
  for (int i = 0; i < 200; ++i) {
    // Each line is at least 30 characters, so 200 of them make more than 6000, well over the
    // 4000-byte buffer.
    names.push_back("a_rather_long_method_name_" + std::to_string(i) + "::");
  }
  // The pointers are taken after |names| is complete. Growing the vector moves its strings and
  // could leave earlier pointers dangling.
  for (const std::string& name : names) {
    table.push_back(HandlerEntry{name.c_str(), Shutdown});
  }
  table.push_back(HandlerEntry{nullptr, nullptr});
  SocketPair pair;
  std::thread server([&] { RunServerLoop(pair.b(), table.data(), nullptr); });
  SrpcChannel channel;
  CHECK_FALSE(InitClientChannel(&channel, pair.a()));
  // A failed init leaves both pointers null, so there is nothing for DestroyChannel to do.
  CHECK(channel.message_channel == nullptr);
  CHECK(channel.client == nullptr);
  pair.CloseA();  // ends the server loop
  server.join();
}

// Both ends serve and call on one channel: the module calls the browser's
// "slow", whose handler first calls the module's "ping".
struct NestedState {
  bool ping_served = false;
  bool ping_before_answer = false;
};
// Global because the two handlers run in different threads and share no other object; reset at the
// start of the test.
NestedState nested;

void Ping(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  nested.ping_served = true;
  out[0]->value.i = 7;
  rpc->result = SRPC_OK;
  done->Run(done);
}

void Slow(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  int32_t pinged = 0;
  // The call goes back over the channel whose request is still unanswered. The module is waiting
  // for slow's answer at that moment and must serve ping from inside that wait, or both ends would
  // block forever.
  rpc->result = CallBySignature(rpc->channel, "ping::i", &pinged);
  nested.ping_before_answer = nested.ping_served;
  // Ping gives 7, so the module should receive 8, which shows that the nested result really passed
  // through.
  out[0]->value.i = pinged + 1;
  done->Run(done);
}

TEST_CASE("a call waiting for its answer serves the peer's request first") {
  nested = NestedState();
  const HandlerEntry module_table[] = {{"ping::i", Ping}, {nullptr, nullptr}};
  const HandlerEntry browser_table[] = {
      {"slow::i", Slow}, {"shutdown::", Shutdown}, {nullptr, nullptr}};
  SocketPair pair;
  SrpcChannel browser;
  REQUIRE(InitServerChannel(&browser, pair.b(),
                            NewServiceFromHandlers(browser_table), nullptr));
  // The browser does not run discovery here, so its client text is written by hand. The
  // service_discovery line is needed to give ping number 1, the number it has in the module's
  // service.
  REQUIRE(
      SetClientServiceFromText(&browser, "service_discovery::C\nping::i\n"));
  std::thread browser_loop([&] { VeskSrpcRpcWait(&browser, nullptr); });

  SrpcChannel module;
  REQUIRE(InitClientChannel(&module, pair.a()));
  // Must come before the call to slow, since ping arrives during that call.
  SetServerService(&module, NewServiceFromHandlers(module_table));
  int32_t answer = 0;
  CHECK(CallBySignature(&module, "slow::i", &answer) == SRPC_OK);
  CHECK(answer == 8);
  CHECK(nested.ping_before_answer);
  CHECK(CallBySignature(&module, "shutdown::") == SRPC_OK);
  // The loop uses |browser|, so it has to end before the channel is destroyed.
  browser_loop.join();
  DestroyChannel(&module);
  DestroyChannel(&browser);
}

TEST_CASE("the break result answers 256 and ends the loop") {
  TestServer server;
  testing::SendRaw(server.pair.a(), Request(8, {}, 0, 0));
  RawMessage response;
  REQUIRE(testing::ReceiveRaw(server.pair.a(), &response));
  REQUIRE(response.bytes.size() == 16 + 28);
  CHECK(WordAt(response.bytes, 16 + 8) == 0);   // a response
  CHECK(WordAt(response.bytes, 16 + 12) == 8);  // its rpc number
  // The handler's break result stays on the server side; the client sees the ordinary success
  // value.
  CHECK(WordAt(response.bytes, 16 + 16) == 256);
  server.thread.join();
  CHECK(server.served);
}

// Each case sends a bad request and then a good add. The server reads them in order, so if the
// first answer to arrive is the add's, the bad request got none and did not end the loop.
TEST_CASE("requests that cannot be served are dropped without an answer") {
  std::vector<uint8_t> one_int;
  PutFixedPart(&one_int, 'i', 5);
  std::vector<uint8_t> add_template_and_one_value;
  PutFixedPart(&add_template_and_one_value, 'i', 0);
  PutFixedPart(&add_template_and_one_value, 'i', 5);
  // A template for the sum, then the values 'd' and 'i' where add takes two ints. Templates come
  // before values in all these requests.
  std::vector<uint8_t> wrong_letters;
  PutFixedPart(&wrong_letters, 'i', 0);
  PutFixedPart(&wrong_letters, 'd', 5);
  PutFixedPart(&wrong_letters, 'i', 5);
  std::vector<uint8_t> unserved;
  PutFixedPart(&unserved, 'i', 0);
  PutFixedPart(&unserved, 'i', 1);
  std::vector<uint8_t> one_handle;
  PutFixedPart(&one_handle, 'h', 0);
  std::vector<uint8_t> add_with_handle;
  PutFixedPart(&add_with_handle, 'i', 0);
  PutFixedPart(&add_with_handle, 'i', 5);
  PutFixedPart(&add_with_handle, 'h', 0);
  std::vector<uint8_t> read_fd_without_template = one_handle;
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    bool carries_descriptor;
  };
  const Case kCases[] = {
      {"an unknown rpc number", Request(99, one_int, 1, 0), false},
      {"fewer values than inputs", Request(1, add_template_and_one_value, 1, 1),
       false},
      {"another input letter", Request(1, wrong_letters, 2, 1), false},
      {"no template for the result", Request(1, {}, 0, 0), false},
      {"a method without handler", Request(9, unserved, 1, 1), false},
      {"an unknown rpc number with a descriptor",
       Request(99, one_handle, 1, 0, 1), true},
      {"a descriptor where an int belongs",
       Request(1, add_with_handle, 2, 1, 1), true},
      {"a descriptor for a method missing its result template",
       Request(4, read_fd_without_template, 1, 0, 1), true},
  };
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    CAPTURE(case_name);
    TestServer server;
    // The descriptor is a pipe's write end: once the server has closed its
    // copy, and ours is closed, the read end sees end of file.
    int write_end = -1;
    int read_end = testing::MakePipe(&write_end);
    REQUIRE(fcntl(read_end, F_SETFL, O_NONBLOCK) == 0);
    if (c.carries_descriptor) {
      testing::SendRaw(server.pair.a(), c.request, {write_end});
    } else {
      // Without a descriptor in the request, closing our write end below is enough for the end of
      // file, so the same read check holds for every case.
      testing::SendRaw(server.pair.a(), c.request);
    }
    close(write_end);
    std::vector<uint8_t> add;
    PutFixedPart(&add, 'i', 0);
    PutFixedPart(&add, 'i', 20);
    PutFixedPart(&add, 'i', 22);
    testing::SendRaw(server.pair.a(), Request(1, add, 2, 1));
    RawMessage response;
    REQUIRE(testing::ReceiveRaw(server.pair.a(), &response));
    CHECK(WordAt(response.bytes, 16 + 12) == 1);  // the add's answer first
    CHECK(WordAt(response.bytes, 16 + 16) == 256);
    // The third word of a fixed part holds an int's value: 20 + 22 = 42.
    CHECK(WordAt(response.bytes, 16 + 28 + 8) == 42);
    // The dropped request's descriptor was closed before the add was served.
    char byte;
    CHECK(read(read_end, &byte, 1) == 0);
    close(read_end);
    testing::SendRaw(server.pair.a(), Request(8, {}, 0, 0));
    REQUIRE(testing::ReceiveRaw(server.pair.a(), &response));
    CHECK(WordAt(response.bytes, 16 + 12) == 8);
    server.thread.join();
    CHECK(server.served);
  }
}

TEST_CASE("a descriptor crosses to another process") {
  SocketPair pair;
  int pid = testing::ForkPeer([&] {
    // A fork copies both ends. Each process closes the one it does not use, so that one side's
    // exit or close can be seen by the other.
    pair.CloseA();
    return RunServerLoop(pair.b(), kTable, nullptr);
  });
  pair.CloseB();
  // Taken after the unused end is closed and before the channel and pipe exist, so it counts the
  // pair's remaining end but nothing the test adds.
  const int baseline = testing::OpenDescriptorCount();
  SrpcChannel channel;
  REQUIRE(InitClientChannel(&channel, pair.a()));
  int write_end = -1;
  int read_end = testing::MakePipe(&write_end);
  const int32_t kValue = 0x5EC0DE;
  // The four bytes wait in the pipe, so the read in the other process finds them at once.
  REQUIRE(write(write_end, &kValue, sizeof(kValue)) == sizeof(kValue));
  int32_t got = 0;
  CHECK(CallBySignature(&channel, "read_fd:h:i", read_end, &got) == SRPC_OK);
  CHECK(got == kValue);
  // Sending a descriptor gives the peer its own copy. The caller keeps this one and must still
  // close it.
  close(read_end);
  close(write_end);
  CHECK(CallBySignature(&channel, "shutdown::") == SRPC_OK);
  CHECK(testing::WaitPeer(pid) == 0);
  DestroyChannel(&channel);
  // The pair's end is in the baseline, so equality means the channel released what it opened and
  // left that end open.
  CHECK(testing::OpenDescriptorCount() == baseline);
}

TEST_CASE("a peer that dies instead of answering fails the call") {
  SocketPair pair;
  int pid = testing::ForkPeer([&] {
    pair.CloseA();
    RawMessage request;
    // The request is read before the exit, so the client's write succeeds and the failure comes
    // while it waits for the answer.
    return testing::ReceiveRaw(pair.b(), &request);  // then exits
  });
  // If this process kept its copy of the peer's end, the socket would stay open after the peer
  // exits and the call would wait forever.
  pair.CloseB();
  SrpcChannel channel;
  // The client text is set by hand because discovery would need an answer, and this peer gives
  // none.
  MakeClient(&channel, pair.a(), "get::i\n");
  int32_t value = 5;
  testing::DebugCapture capture;
  VeskSrpcError result = CallBySignature(&channel, "get::i", &value);
  std::string text = capture.Finish();
  CHECK(result == SRPC_INTERNAL_ERROR);
  CHECK(text.find("VK:   SRPC: EOF is received instead of response. Probably, "
                  "the other side (usually, vesk module or browser plugin) "
                  "crashed.") != std::string::npos);
  CHECK(testing::WaitPeer(pid) == 0);
  DestroyChannel(&channel);
}

TEST_CASE("a request on a channel that serves nothing fails the call") {
  SocketPair pair;
  SrpcChannel channel;
  MakeClient(&channel, pair.a(), "get::i\n");
  int32_t value = 0;
  VeskSrpcError result = SRPC_OK;
  std::thread caller(
      [&] { result = CallBySignature(&channel, "get::i", &value); });
  RawMessage request;
  REQUIRE(testing::ReceiveRaw(pair.b(), &request));
  // A request arrives where the response was due. The channel has no server service to hand it to,
  // so the waiting call gives up instead of reading on.
  testing::SendRaw(pair.b(), Request(1, {}, 0, 0));
  caller.join();
  CHECK(result == SRPC_INTERNAL_ERROR);
  DestroyChannel(&channel);
}

TEST_CASE("a call prints its steps") {
  TestServer server;
  SrpcChannel channel;
  REQUIRE(InitClientChannel(&channel, server.pair.a()));
  int32_t sum = 0;
  // Capturing starts after discovery, so the lines checked below come from the two calls.
  testing::DebugCapture capture;
  CallBySignature(&channel, "add:ii:i", 2, 3, &sum);
  // The server prints its last lines after the answer went out.
  CallBySignature(&channel, "shutdown::");
  // Both threads print, so the capture may end only when the server thread has finished.
  server.thread.join();
  std::string text = capture.Finish();
  // The sizes leave out the 16 bytes in front of the fragment. The request is 28 + 3 * 16 = 76 for
  // one template and two values; the response is 28 + 16 = 44 for one value.
  const char* kLines[] = {
      "VK:   SRPC: InvokeV(channel ",
      ", rpc number 1)\n",
      ", rpc 1 'add')\n",
      // The server thread prints too, so a line made of several writes is
      // checked piece by piece.
      "VK:   SRPC: args 0: ",
      "VK:   SRPC: args 1: ",
      "i(2)",
      "i(3)",
      "VK:   SRPC: VeskSrpcRequestWrite(1)\n",
      "SrpcSendMessage: (request), values 2 templates 1\n",
      "SrpcSendMessage: expected to send 76, send returned 76\n",
      ", rpc 1 'add') waiting for response...\n",
      "RecvRequest: recv: expected to receive 76, receive returned 76\n",
      "VK:   SRPC: RpcCheckingClosureRun: done (result = 256)\n",
      "SrpcSendMessage: (response), values 1 templates 0\n",
      "VK:   SRPC: RpcCheckingClosureRun: response sent\n",
      "VK:   SRPC: RpcCheckingClosureRun: done\n",
      "RecvResponse\n",
      "RecvResponse: recv: expected to receive 44, receive returned 44\n",
      "VK:   SRPC: InvokeV: received response (256, No error)\n",
      "VK:   SRPC: rets 0: ",
      "i(5)",
  };
  for (const char* line : kLines) {
    CAPTURE(std::string(line));
    // Each line is searched for on its own, without regard to order, because output of the two
    // threads can interleave.
    CHECK(text.find(line) != std::string::npos);
  }
  DestroyChannel(&channel);
}

// Scripted runtime entries for the accept-and-serve tests.
int accepted_desc = -1;
// The runtime entries are plain functions without a state argument, so the test steers them
// through these globals.
int close_result = 0;
int32_t AcceptNothing(int32_t) { return -1; }
int32_t AcceptPrepared(int32_t bound) {
  // Accepting on any other descriptor fails, which checks that the accept uses the bound socket.
  return bound == kBoundSocketDescriptor ? accepted_desc : -1;
}
int32_t CloseScripted(int32_t desc) {
  // The descriptor is really closed even when a failure is reported, so the failing case leaks
  // nothing.
  close(desc);
  return close_result;
}

TEST_CASE("accept-and-serve serves one connection on descriptor 3") {
  // A copy of the whole table, put back at the end so later tests get the real entries.
  const RuntimeOperations saved = Runtime();
  Runtime().accept = AcceptNothing;
  CHECK_FALSE(AcceptAndServe(kTable));

  Runtime().close = CloseScripted;
  for (int result : {0, -1}) {
    CAPTURE(result);
    close_result = result;
    SocketPair pair;
    // AcceptAndServe closes the connection it accepts, and |pair| still owns its own end, so it is
    // given a duplicate.
    accepted_desc = dup(pair.b());
    Runtime().accept = AcceptPrepared;
    // AcceptAndServe blocks until shutdown, so the client side needs its own thread.
    std::thread browser([&] {
      SrpcChannel channel;
      REQUIRE(InitClientChannel(&channel, pair.a()));
      CHECK(CallBySignature(&channel, "shutdown::") == SRPC_OK);
      DestroyChannel(&channel);
    });
    // A failed close of the connection turns success into failure.
    CHECK(AcceptAndServe(kTable) == (result == 0));
    browser.join();
  }
  Runtime() = saved;
}

}  // namespace
}  // namespace vesk

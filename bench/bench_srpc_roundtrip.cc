// Measures SRPC calls across two processes against raw SOCK_SEQPACKET
// exchanges of the same sizes, measured in the same run:
//   (a) floors: raw ping-pongs with the request and response sizes of each
//       call, one of them carrying a descriptor, and a raw fragmented send
//       of the bytes of a 2,000,000-byte array;
//   (b) a call with no inputs and one 'i' result;
//   (c) a call with one 'h' input;
//   (d) a call carrying a 2,000,000-byte 'C' array.
// Raw and SRPC blocks alternate and each figure is the best block, so that
// drift of the machine hits both alike; one serving process takes both
// kinds in turns. The last line is the summary.
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/runtime.h"
#include "srpc/srpc.h"

namespace {

using vesk::ByteRange;
using vesk::MessageHeader;
using vesk::Runtime;

constexpr uint32_t kBulkBytes = 2000000;
// What SRPC puts before the bulk payload: RPC header and one fixed part.
constexpr uint32_t kRpcHead = 28 + 16;
constexpr int kBlocks = 101;
constexpr int kSmallCalls = 50;
constexpr int kBulkCalls = 2;

// --- The serving process ---------------------------------------------------

void NullCall(vesk::RpcRecord* rpc, vesk::ArgVector, vesk::ArgVector out,
              vesk::SrpcClosure* done) {
  out[0]->value.i = 1;
  rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

void DescCall(vesk::RpcRecord* rpc, vesk::ArgVector in, vesk::ArgVector,
              vesk::SrpcClosure* done) {
  Runtime().close(in[0]->value.h);
  rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

void BulkCall(vesk::RpcRecord* rpc, vesk::ArgVector in, vesk::ArgVector,
              vesk::SrpcClosure* done) {
  rpc->result =
      in[0]->value.count == kBulkBytes ? vesk::SRPC_OK : vesk::SRPC_APP_ERROR;
  done->Run(done);
}

void Shutdown(vesk::RpcRecord* rpc, vesk::ArgVector, vesk::ArgVector,
              vesk::SrpcClosure* done) {
  rpc->result = vesk::SRPC_BREAK;
  done->Run(done);
}

const vesk::HandlerEntry kTable[] = {
    {"null::i", NullCall},    {"desc:h:", DescCall}, {"bulk:C:", BulkCall},
    {"shutdown::", Shutdown}, {nullptr, nullptr},
};

// The raw peer. A request's first record starts with two words: the data
// bytes of the whole request (across records) and the size of the answer.
// Further records lead with an 8-byte header like SRPC's fragments; their
// data lands at its place in one buffer, as SRPC's scatter lists do. An
// answer size of 0 hands the peer back to the SRPC loop (true); end of
// stream returns false.
bool ServeRaw(int fd) {
  std::vector<uint8_t> buffer(kBulkBytes + 65536 * 2);
  std::vector<uint8_t> answer(65536);
  for (;;) {
    int32_t descs[8];
    ByteRange first{buffer.data(), 65536 + 16};
    MessageHeader header{&first, 1, descs, 8, 0};
    int32_t got = Runtime().receive_message(fd, &header, 0);
    if (got < 8) return false;
    for (uint32_t i = 0; i < header.descriptor_count; ++i) {
      Runtime().close(descs[i]);
    }
    uint32_t total;
    uint32_t answer_size;
    std::memcpy(&total, buffer.data(), 4);
    std::memcpy(&answer_size, buffer.data() + 4, 4);
    if (answer_size == 0) return true;
    uint32_t received = static_cast<uint32_t>(got);
    while (received < total) {
      uint8_t fragment_header[8];
      ByteRange ranges[2] = {{fragment_header, 8},
                             {buffer.data() + received, 65536}};
      MessageHeader next{ranges, 2, nullptr, 0, 0};
      got = Runtime().receive_message(fd, &next, 0);
      if (got < 8) return false;
      received += static_cast<uint32_t>(got) - 8;
    }
    ByteRange reply{answer.data(), answer_size};
    MessageHeader out{&reply, 1, nullptr, 0, 0};
    if (Runtime().send_message(fd, &out, 0) !=
        static_cast<int32_t>(answer_size)) {
      return false;
    }
  }
}

// --- The measuring process -------------------------------------------------

// Keeps this process and the serving process (which inherits it) on one
// processor. Round trips between two processors cost a cross-processor
// wake-up whose price swings with where the scheduler happens to put the two
// processes; on one processor every exchange costs the same two context
// switches, so raw and SRPC exchanges are compared on equal terms.
void PinToOneProcessor() {
  cpu_set_t available;
  if (sched_getaffinity(0, sizeof(available), &available) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &available)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof(one), &one);
    return;
  }
}

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One raw exchange: |request_size| data bytes sent in SRPC-sized records
// (a 16-byte header and up to 65536 bytes, then 8-byte headers), with
// |desc_count| descriptors on the first; then one answer record.
class RawClient {
 public:
  RawClient(int fd, uint32_t request_size, uint32_t answer_size,
            uint32_t desc_count, int desc)
      : fd_(fd),
        request_size_(request_size),
        answer_size_(answer_size),
        payload_(request_size + 16),
        answer_(answer_size + 64),
        desc_count_(desc_count),
        desc_(desc) {
    // Total bytes on the wire of the request, as the peer counts them.
    uint32_t first = std::min(request_size, 65536u) + 16;
    wire_total_ = first;
    for (uint32_t left = request_size - (first - 16); left > 0;) {
      uint32_t take = std::min(left, 65536u);
      wire_total_ += take;
      left -= take;
    }
  }

  bool Exchange() {
    std::memcpy(payload_.data(), &wire_total_, 4);
    std::memcpy(payload_.data() + 4, &answer_size_, 4);
    uint32_t first = std::min(request_size_, 65536u);
    ByteRange range{payload_.data(), first + 16};
    int32_t descs[1] = {desc_};
    MessageHeader header{&range, 1, descs, desc_count_, 0};
    if (Runtime().send_message(fd_, &header, 0) !=
        static_cast<int32_t>(first + 16)) {
      return false;
    }
    uint32_t sent = first;
    while (sent < request_size_) {
      uint32_t take = std::min(request_size_ - sent, 65536u);
      uint32_t fragment[2] = {take, 0};
      ByteRange ranges[2] = {{fragment, 8},
                             {payload_.data() + 16 + sent, take}};
      MessageHeader next{ranges, 2, nullptr, 0, 0};
      if (Runtime().send_message(fd_, &next, 0) !=
          static_cast<int32_t>(take + 8)) {
        return false;
      }
      sent += take;
    }
    ByteRange reply{answer_.data(), static_cast<uint32_t>(answer_.size())};
    MessageHeader in{&reply, 1, nullptr, 0, 0};
    return Runtime().receive_message(fd_, &in, 0) ==
           static_cast<int32_t>(answer_size_);
  }

 private:
  int fd_;
  uint32_t request_size_;
  uint32_t answer_size_;
  uint32_t wire_total_ = 0;
  std::vector<uint8_t> payload_;
  std::vector<uint8_t> answer_;
  uint32_t desc_count_;
  int desc_;
};

// Seconds per call of |calls| runs of |call|, best of the blocks given.
template <typename Call>
double TimeBlock(int calls, Call call) {
  double start = Now();
  for (int i = 0; i < calls; ++i) {
    if (!call()) {
      std::fprintf(stderr, "bench_srpc_roundtrip: exchange failed\n");
      std::exit(1);
    }
  }
  return (Now() - start) / calls;
}

struct Pair {
  double raw = 1e9;
  double srpc = 1e9;
};

// Moves the serving process between its SRPC loop and its raw exchanges.
struct Turns {
  vesk::SrpcChannel* channel;
  int raw_fd;
  void ToRaw() {
    if (vesk::CallBySignature(channel, "shutdown::") != vesk::SRPC_OK) {
      std::fprintf(stderr, "bench_srpc_roundtrip: switch failed\n");
      std::exit(1);
    }
  }
  void ToSrpc() {
    uint32_t words[2] = {8, 0};  // 8 bytes in all, no answer: switch back
    ByteRange range{words, sizeof(words)};
    MessageHeader header{&range, 1, nullptr, 0, 0};
    Runtime().send_message(raw_fd, &header, 0);
  }
};

// Alternates SRPC and raw blocks (the peer starts in its SRPC loop and is
// left there); each figure is its best block.
template <typename Raw, typename Srpc>
Pair Measure(Turns* turns, int calls, Raw raw, Srpc srpc) {
  Pair best;
  TimeBlock(calls / 10 + 1, srpc);  // warm-up
  turns->ToRaw();
  TimeBlock(calls / 10 + 1, raw);
  turns->ToSrpc();
  for (int block = 0; block < kBlocks; ++block) {
    best.srpc = std::min(best.srpc, TimeBlock(calls, srpc));
    turns->ToRaw();
    best.raw = std::min(best.raw, TimeBlock(calls, raw));
    turns->ToSrpc();
  }
  return best;
}

}  // namespace

int main() {
  vesk::VeskSrpcModuleInit();
  PinToOneProcessor();
  int raw_fds[2];
  int srpc_fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, raw_fds) != 0 ||
      socketpair(AF_UNIX, SOCK_SEQPACKET, 0, srpc_fds) != 0) {
    std::perror("socketpair");
    return 1;
  }
  // One serving process and thread for both kinds, taking turns: the SRPC
  // loop until "shutdown::", then raw exchanges until a switch message. So
  // floors and calls meet the same peer, wherever the scheduler puts it.
  pid_t child = fork();
  if (child == 0) {
    close(raw_fds[0]);
    close(srpc_fds[0]);
    while (vesk::RunServerLoop(srpc_fds[1], kTable, nullptr) &&
           ServeRaw(raw_fds[1])) {
    }
    _exit(0);
  }
  close(raw_fds[1]);
  close(srpc_fds[1]);

  vesk::SrpcChannel channel;
  if (!vesk::InitClientChannel(&channel, srpc_fds[0])) {
    std::fprintf(stderr, "bench_srpc_roundtrip: discovery failed\n");
    return 1;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  std::vector<uint8_t> bulk(kBulkBytes, 0x5A);

  // Sizes of the SRPC messages (data bytes inside the framing).
  const uint32_t kNullRequest = 28 + 16;  // header, one template
  const uint32_t kNullAnswer = 28 + 16;   // header, one value
  const uint32_t kDescRequest = 28 + 16;  // header, one value
  const uint32_t kDescAnswer = 28;        // header alone
  const uint32_t kBulkRequest = kRpcHead + kBulkBytes;
  const uint32_t kBulkAnswer = 28;

  // Raw answers are single records with the 16-byte first-fragment header.
  RawClient raw_null(raw_fds[0], kNullRequest, kNullAnswer + 16, 0, -1);
  RawClient raw_desc(raw_fds[0], kDescRequest, kDescAnswer + 16, 1,
                     pipe_fds[0]);
  RawClient raw_bulk(raw_fds[0], kBulkRequest, kBulkAnswer + 16, 0, -1);

  Turns turns{&channel, raw_fds[0]};
  Pair null_call = Measure(
      &turns, kSmallCalls, [&] { return raw_null.Exchange(); },
      [&] {
        int32_t value = 0;
        return vesk::CallBySignature(&channel, "null::i", &value) ==
                   vesk::SRPC_OK &&
               value == 1;
      });
  Pair desc_call = Measure(
      &turns, kSmallCalls, [&] { return raw_desc.Exchange(); },
      [&] {
        return vesk::CallBySignature(&channel, "desc:h:", pipe_fds[0]) ==
               vesk::SRPC_OK;
      });
  Pair bulk_call = Measure(
      &turns, kBulkCalls, [&] { return raw_bulk.Exchange(); },
      [&] {
        return vesk::CallBySignature(&channel, "bulk:C:", kBulkBytes,
                                     bulk.data()) == vesk::SRPC_OK;
      });

  vesk::CallBySignature(&channel, "shutdown::");
  vesk::DestroyChannel(&channel);
  close(srpc_fds[0]);
  close(raw_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);

  const double null_ratio = null_call.srpc / null_call.raw;
  const double desc_ratio = desc_call.srpc / desc_call.raw;
  const double raw_mbps = kBulkBytes / bulk_call.raw / 1e6;
  const double srpc_mbps = kBulkBytes / bulk_call.srpc / 1e6;
  const double bulk_share = srpc_mbps / raw_mbps;
  std::printf("srpc_roundtrip: two processes, best of %d blocks\n", kBlocks);
  std::printf("(a) floor, raw ping-pong %u/%u bytes        %8.2f us/call\n",
              kNullRequest + 16, kNullAnswer + 16, null_call.raw * 1e6);
  std::printf(
      "(b) SRPC \"null::i\"                         %8.2f us/call"
      "  ratio %.3f (target <= 1.3)\n",
      null_call.srpc * 1e6, null_ratio);
  std::printf("(a) floor, raw ping-pong %u/%u bytes + 1 desc %6.2f us/call\n",
              kDescRequest + 16, kDescAnswer + 16, desc_call.raw * 1e6);
  std::printf(
      "(c) SRPC \"desc:h:\"                         %8.2f us/call"
      "  ratio %.3f (target <= 1.3)\n",
      desc_call.srpc * 1e6, desc_ratio);
  std::printf(
      "(a) floor, raw fragmented send of %u bytes %8.2f us, %.0f MB/s\n",
      kBulkRequest, bulk_call.raw * 1e6, raw_mbps);
  std::printf(
      "(d) SRPC \"bulk:C:\" with %u bytes        %8.2f us/call, "
      "%.0f MB/s  share %.3f (target >= 0.7)\n",
      kBulkBytes, bulk_call.srpc * 1e6, srpc_mbps, bulk_share);
  std::printf(
      "summary null_call_floor_ratio=%.3f desc_call_floor_ratio=%.3f "
      "bulk_throughput_share=%.3f\n",
      null_ratio, desc_ratio, bulk_share);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

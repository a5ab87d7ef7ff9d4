// Fuzz target: fragment reassembly and request/response decoding. The input
// is a scripted runtime's message stream (platform/testing/
// scripted_runtime.h) after one mode byte:
//   mode 0  raw message channel: peeks, receives (into ranges and slots of
//           several sizes) and discards until the stream ends
//   mode 1  a server loop serving a small table of methods of every letter
//   mode 2  the same channel calling each of the peer's methods once, so
//           that responses (and requests nested in them) are decoded
// Every descriptor the stream delivers must be closed by the time the
// channel is gone: one left open is a leak and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/testing/scripted_runtime.h"
#include "srpc/srpc.h"

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;
using vesk::testing::kScriptedConnection;
using vesk::testing::ScriptedRuntime;

// The operands are added as uint32_t because signed overflow is undefined in C++, and the peer
// picks both values. 2147483647 + 1 wraps to 2147483648 and comes back as -2147483648.
void Add(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  out[0]->value.i = static_cast<int32_t>(static_cast<uint32_t>(in[0]->value.i) +
                                         static_cast<uint32_t>(in[1]->value.i));
  rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

// On entry out[0]->value.count is the room in the output array; on return it is the number of
// bytes copied. With 10 bytes in and room for 4, four are copied and the count becomes 4.
void Echo(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  uint32_t count = in[0]->value.count;
  if (count > out[0]->value.count) count = out[0]->value.count;
  if (count > 0) std::memcpy(out[0]->data, in[0]->data, count);
  out[0]->value.count = count;
  rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

void Upper(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  const char* text = static_cast<const char*>(in[0]->data);
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    rpc->result = vesk::SRPC_APP_ERROR;
  } else {
    // The bound is inclusive so that the terminating NUL is copied too. Only ASCII a to z change:
    // 'a' (97) becomes 'A' (65).
    for (size_t i = 0; i <= length; ++i) {
      char c = text[i];
      copy[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    out[0]->data = copy;
    out[0]->value.count = static_cast<uint32_t>(length + 1);
    rpc->result = vesk::SRPC_OK;
  }
  done->Run(done);
}

// Every letter in, every letter out: the scalars copied, the arrays echoed
// as far as they fit, the descriptor closed.
void All(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  // Indexes follow the letters of the signature in kTable. The outputs have no h, so from l
  // onwards each output sits one place before its input: l is in[4] and out[3].
  out[0]->value.b = in[0]->value.b;
  out[1]->value.i = in[1]->value.i;
  out[2]->value.d = in[2]->value.d;
  vesk::Runtime().close(in[3]->value.h);
  out[3]->value.l = in[4]->value.l;
  static const size_t kSizes[] = {1, 8, 4, 8};
  for (int k = 0; k < 4; ++k) {
    vesk::SrpcArg* from = in[6 + k];
    vesk::SrpcArg* to = out[5 + k];
    uint32_t count = from->value.count;
    if (count > to->value.count) count = to->value.count;
    if (count > 0) std::memcpy(to->data, from->data, count * kSizes[k]);
    to->value.count = count;
  }
  out[4]->data = strdup(static_cast<const char*>(in[5]->data));
  // The count includes the terminating NUL, as in Upper: "five" gives 5.
  out[4]->value.count =
      static_cast<uint32_t>(std::strlen(static_cast<char*>(out[4]->data)) + 1);
  rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

void Stop(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure* done) {
  rpc->result = vesk::SRPC_BREAK;
  done->Run(done);
}

// Each handler indexes its arguments by the letters here, so a changed signature needs a matching
// change in the handler, in kPeerMethods and in the CallPeer call.
const vesk::HandlerEntry kTable[] = {
    {"add:ii:i", Add},
    {"echo:C:C", Echo},
    {"upper:s:s", Upper},
    {"all:bidhlsCDIL:bidlsCDIL", All},
    {"stop::", Stop},
    {nullptr, nullptr},
};

const char kPeerMethods[] =
    "add:ii:i\necho:C:C\nupper:s:s\nall:bidhlsCDIL:bidlsCDIL\nstop::\n";

void CloseAll(const int32_t* descs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) vesk::Runtime().close(descs[i]);
}

void ReadRaw(uint8_t mode) {
  vesk::MessageChannel* channel = vesk::MessageChannelNew(kScriptedConnection);
  if (channel == nullptr) return;
  static uint8_t bytes[3][70000];
  static const uint32_t kLengths[] = {0, 7, 16, 4096, 70000};
  for (uint32_t step = 0; step < 4096; ++step) {
    // One number drives each choice of the step, so an input replays identically. With pick 16 the
    // header has two ranges of 7 and 4096 bytes and 8 descriptor slots, and 16 / 7 = 2 selects
    // Receive.
    uint32_t pick = (mode >> 2) + step;
    vesk::ByteRange ranges[3] = {
        {bytes[0], kLengths[pick % 5]},
        {bytes[1], kLengths[(pick / 5) % 5]},
        {bytes[2], kLengths[(pick / 3) % 5]}};
    int32_t descs[vesk::kMaxMessageDescriptors];
    vesk::MessageHeader header = {ranges, 1 + pick % 3, descs,
                                  (pick * 3) % 10, 0};
    // Keeps the declared slot count within descs, which Receive and Peek fill up to that count.
    if (header.descriptor_count > vesk::kMaxMessageDescriptors) {
      header.descriptor_count = vesk::kMaxMessageDescriptors;
    }
    int32_t result;
    switch ((pick / 7) % 4) {
      case 0:
        result = vesk::Peek(channel, &header);
        break;
      case 1:
        result = vesk::DiscardMessage(channel);
        break;
      default:
        result = vesk::Receive(channel, &header);
        // Only a successful Receive hands over ownership. Peek's numbers still belong to the
        // channel's buffer, and a failed Receive has already closed its own, so closing in those
        // cases would close twice.
        if (result >= 0) CloseAll(descs, header.descriptor_count);
        break;
    }
    if (result == 0 && header.descriptor_count == 0) break;
    // A failed Peek can leave its fragment buffered, and the next Peek would fail on it again.
    // Dropping on odd steps only lets some later calls meet the same bad fragment first.
    if (result < 0 && (step & 1)) vesk::DropBufferedFragment(channel);
  }
  vesk::MessageChannelDelete(channel);
}

void Serve() {
  vesk::RunServerLoop(kScriptedConnection, kTable, nullptr);
}

void CallPeer() {
  vesk::SrpcService* service = vesk::NewServiceFromHandlers(kTable);
  vesk::SrpcChannel channel;
  if (service == nullptr) return;
  // DeleteService is called only when this fails; after success the cleanup is left to
  // DestroyChannel.
  if (!vesk::InitServerChannel(&channel, kScriptedConnection, service,
                               nullptr)) {
    vesk::DeleteService(service);
    return;
  }
  if (vesk::SetClientServiceFromText(&channel, kPeerMethods)) {
    int32_t sum = 0;
    vesk::CallBySignature(&channel, "add:ii:i", 1, 2, &sum);
    char echoed[64];
    // Passes the capacity in, 64 bytes here, and is overwritten with the count received.
    uint32_t echoed_count = sizeof(echoed);
    vesk::CallBySignature(&channel, "echo:C:C", 3u, "abc", &echoed_count,
                          echoed);
    // Starts as null so that the free below is harmless if the call fails without setting it; the
    // call's result is not checked.
    char* upper = nullptr;
    vesk::CallBySignature(&channel, "upper:s:s", "text", &upper);
    std::free(upper);
    int32_t b = 0, i = 0, h = -1;
    double d = 0;
    int64_t l = 0;
    char* s = nullptr;
    char c[16];
    double dd[4];
    int32_t ii[4];
    int64_t ll[4];
    // Capacities in elements, not bytes: 16 chars, then 4 each of doubles, 32-bit and 64-bit
    // integers.
    uint32_t cn = sizeof(c), dn = 4, in = 4, ln = 4;
    const double kDoubles[2] = {1.5, -2};
    const int32_t kInts[2] = {7, 8};
    const int64_t kLongs[2] = {9, 10};
    vesk::CallBySignature(&channel, "all:bidhlsCDIL:bidlsCDIL", 1, 2, 3.0, 0,
                          int64_t{4}, "five", 2u, "ab", 2u, kDoubles, 2u,
                          kInts, 2u, kLongs, &b, &i, &d, &l, &s, &cn, c, &dn,
                          dd, &in, ii, &ln, ll);
    std::free(s);
    (void)h;
    vesk::CallBySignature(&channel, "stop::");
  }
  vesk::DestroyChannel(&channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initializer runs once per process, before the first input is used. Until it has run
  // the fragment data limit is 0 and Send fails with -22.
  static bool started = vesk::VeskSrpcModuleInit();
  (void)started;
  if (size < 1) return 0;
  // The remainder by 3 picks the target, and ReadRaw also takes mode >> 2 as its first pick. Mode
  // 9 runs ReadRaw starting at pick 2.
  uint8_t mode = data[0];
  ScriptedRuntime runtime(data + 1, size - 1);
  switch (mode % 3) {
    case 0:
      ReadRaw(mode);
      break;
    case 1:
      Serve();
      break;
    default:
      CallPeer();
      break;
  }
  // ReadRaw and CallPeer tear down their channel before returning, so a descriptor held in a
  // buffered fragment is already closed and does not count as a leak here.
  if (!runtime.open_descriptors().empty()) {
    std::fprintf(stderr, "message_channel_fuzzer: %zu descriptor(s) leaked\n",
                 runtime.open_descriptors().size());
    std::abort();
  }
  return 0;
}

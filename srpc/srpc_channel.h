// SRPC requests and responses over a message channel: the channel record,
// the call record, the completion closure and method-handler form, the
// client calls (argument vectors or variable argument lists) and the server
// loop that answers requests, also while a call waits for its response.
//
// A channel may be server and client at once: `server` holds the methods this
// side answers, `client` the peer's methods that this side may call. Calls
// nest: while a call waits, the waiting thread serves every request that
// arrives on the same channel, and a handler may call the peer again.
// Nothing here assumes which side (module or browser) it runs on.
//
// Threads: a channel is used by one thread at a time. Different channels may
// be used by different threads concurrently (the only process-wide state is
// read-only after VeskSrpcModuleInit).
#ifndef SRPC_SRPC_CHANNEL_H_
#define SRPC_SRPC_CHANNEL_H_

#include <cstdarg>
#include <cstdint>

#include "srpc/message_channel.h"
#include "srpc/srpc_types.h"

namespace vesk {

struct SrpcService;
struct SrpcChannel;
struct SrpcClosure;
struct HandlerEntry;

// Sent in every message; not checked on receipt.
constexpr uint32_t kSrpcProtocolVersion = 0xC0DA0002;
// Bytes of the RPC header on the wire.
constexpr uint32_t kRpcHeaderSize = 28;

struct SrpcChannel {
  MessageChannel* message_channel;  // owned; none after a failed set-up
  uint32_t next_request_id;         // 0, never advanced
  SrpcService* server;              // owned; methods this side serves
  SrpcService* client;              // owned; the peer's methods
  void* server_instance_data;       // given at set-up; not interpreted
};

// One call or one served request. The first seven fields are the RPC header
// in wire order and are sent and received in place.
struct RpcRecord {
  uint32_t protocol_version;
  uint32_t request_id;
  uint32_t is_request;  // 1 request, 0 response
  uint32_t rpc_number;
  VeskSrpcError result;
  uint32_t value_count;
  uint32_t template_count;
  SrpcChannel* channel;  // the channel a served request arrived on
  ArgVector results;     // the call's results
  bool keep_serving;     // false once a handler ended the server loop
};

// A method handler. It reads |inputs|, fills |outputs| (arrays into the
// zero-filled buffers provided, lowering value.count to what it wrote and
// never raising it; a string result as a malloc()ed NUL-terminated text
// stored in data), sets rpc->result (SRPC_OK, SRPC_APP_ERROR, or SRPC_BREAK
// to answer SRPC_OK and end the server loop) and runs done->Run(done)
// exactly once before it returns. Descriptors of 'h' inputs belong to the
// handler; an 'h' result is sent as a copy and stays the handler's to close
// after the closure ran. The record, the vectors and every payload (including
// strings the handler stored) are freed by the server loop after the handler
// returns.
using SrpcMethod = void (*)(RpcRecord* rpc, ArgVector inputs, ArgVector outputs,
                            SrpcClosure* done);

// The completion object handed to a handler: Run(self) sends the response.
// Running it a second time does nothing; if a handler returns without
// running it, the server loop runs it (so the caller is never left waiting).
struct SrpcClosure {
  void (*Run)(SrpcClosure* self);
  RpcRecord* rpc;
};

// --- Client side -----------------------------------------------------------

// Calls method |rpc_number| of channel->client. The caller owns all records
// and payload buffers of both vectors. On return the outputs hold the
// results: arrays are filled into the caller's buffers (value.count becomes
// the number received, never above the capacity the caller gave); a string
// result arrives in a new malloc()ed buffer that the caller frees; an 'h'
// result is a descriptor the caller owns.
// Returns SRPC_OK, or 261 (no such method), 265/266 (vectors disagree with
// the method's letters), 267 (send failed, bad or missing response, end of
// stream), or the peer's result.
VeskSrpcError InvokeV(SrpcChannel* channel, uint32_t rpc_number,
                      ArgVector inputs, ArgVector outputs);

// The same call with the inputs and then the outputs as a variable argument
// list, in signature order:
//   letter  input                          output
//   b       int (non-zero sent as 1)       int* (0 or 1)
//   i       int32_t                        int32_t*
//   h       int (descriptor)               int* (descriptor, caller owns)
//   d       double                         double*
//   l       int64_t (pass exactly int64_t) int64_t*
//   s       const char*                    char** (new buffer; free())
//   C D I L uint32_t count, const void*    uint32_t* count (capacity in,
//                                          received out), void* buffer
// Results are stored through the output pointers whatever the outcome.
// Returns as InvokeV; also 261 (no such method), 268 (more than 128 letters
// or a letter outside the ten), 259 (vectors could not be allocated).
VeskSrpcError CallVariadic(SrpcChannel* channel, uint32_t rpc_number,
                           va_list args);
// CallVariadic with a known method number.
VeskSrpcError CallByNumber(SrpcChannel* channel, uint32_t rpc_number, ...);
// Finds the method of channel->client whose whole signature equals
// |signature| ("name:inputs:outputs") and calls it; 268 when none matches
// (nothing is sent).
VeskSrpcError CallBySignature(SrpcChannel* channel, const char* signature, ...);
VeskSrpcError CallBySignatureV(SrpcChannel* channel, const char* signature,
                               va_list args);

// --- Both sides ------------------------------------------------------------

// Serves requests arriving on |channel| until |pending|'s response arrives
// (then it is received into pending->results and pending->result is set;
// any failure sets 267). With |pending| none, serves requests until a
// handler ends the loop with SRPC_BREAK, a response arrives with nothing
// pending, or the channel fails.
void VeskSrpcRpcWait(SrpcChannel* channel, RpcRecord* pending);

// Serves one connection: builds a server channel on |descriptor| from
// |handlers| (a table ended by an entry whose signature is none) with
// |instance_data|, serves it until the loop ends, and destroys the channel.
// False when the descriptor is 0 or below or the set-up fails. The
// descriptor is not closed.
bool RunServerLoop(int32_t descriptor, const HandlerEntry* handlers,
                   void* instance_data);

}  // namespace vesk

#endif  // SRPC_SRPC_CHANNEL_H_

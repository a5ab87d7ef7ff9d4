// Steps of the request/response layer shared by the client calls and the
// server loop: writing a message, receiving a request or a response, and
// one turn of the dispatch loop.
#ifndef SRPC_RPC_INTERNAL_H_
#define SRPC_RPC_INTERNAL_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace vesk {

// Sends a request (|templates| are the call's results, |values| its inputs)
// or a response (no templates, |values| are the results), setting the
// record's two counts. Fixed parts go out normalised: reserved 0 and the
// high half of 32-bit kinds 0; a string is sent as strlen + 1 bytes (a
// missing text as the empty one). Returns the bytes sent or a negative
// error.
int32_t SrpcSendMessage(RpcRecord* record, ArgVector values,
                        ArgVector templates, MessageChannel* channel);

// Receives the request whose header is in |record| into fresh vectors on
// |inputs| and |results| (kArgSlots slots each; freed by the caller with
// FreeArgs on every outcome). Result buffers are zero-filled; string inputs
// always end in a NUL. A request that fails before it is read (short fixed
// parts, allocation over kSrpcMaxMessageAllocation or failed) is consumed
// and dropped here. On failure no descriptor stays open. Returns the bytes
// received or a negative error.
int32_t RecvRequest(MessageChannel* channel, RpcRecord* record,
                    SrpcArg** inputs, SrpcArg** results);

// Receives the response whose header is in |pending| into |results| (the
// caller's records). On failure the response is consumed, string buffers
// made here are freed and no descriptor stays open. Returns the bytes
// received or a negative error.
int32_t RecvResponse(MessageChannel* channel, RpcRecord* pending,
                     ArgVector results);

// Results of one dispatch turn.
constexpr int kDispatchServed = 0;         // a request was served or dropped
constexpr int kDispatchStop = 1;           // stop waiting
constexpr int kDispatchResponseReady = 2;  // pending's response is next
constexpr int kDispatchChannelFailed = 3;  // channel failed or closed

// Takes the next message: serves a request, or reports a response.
int ReceiveAndDispatch(SrpcChannel* channel, RpcRecord* pending);

// The closure routine of served requests: sends the response once.
void RpcCheckingClosureRun(SrpcClosure* closure);

}  // namespace vesk

#endif  // SRPC_RPC_INTERNAL_H_

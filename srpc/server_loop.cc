// The server side of a channel: one turn of receiving and dispatching, the
// closure that answers a served request, the wait that serves requests
// until a pending call's response arrives, and the server loop of one
// connection.
#include <cstring>

#include "srpc/framing_internal.h"
#include "srpc/rpc_internal.h"
#include "srpc/srpc_debug.h"
#include "srpc/srpc_service.h"

namespace vesk {
namespace {

// The closure of one served request. It lives in the dispatching frame, so
// nothing is allocated per request; it remembers the capacities the caller
// offered so that a response never carries more than the caller accepts,
// whether the response went out already, and whether sending it failed.
struct DispatchClosure {
  SrpcClosure closure;  // first: handlers see only this part
  uint32_t capacity[VESK_SRPC_MAX_ARGS];
  bool ran;
  bool send_failed;
};

// What one dispatch turn can end in besides the codes of rpc_internal.h:
// the response to a served request could not be sent. The peer then does
// not read what it asked for (or is gone), so the channel is finished:
// serving its next request would only block on the next answer again.
constexpr int kDispatchResponseUnsent = 4;

// Whether |vector| holds exactly one record per letter of |letters|, each
// tagged with its letter.
bool MatchesLetters(const ArgVector vector, const char* letters) {
  size_t count = std::strlen(letters);
  if (count > VESK_SRPC_MAX_ARGS) return false;
  for (size_t i = 0; i < count; ++i) {
    if (vector[i] == nullptr) return false;
    if (vector[i]->tag != static_cast<uint8_t>(letters[i])) return false;
  }
  return vector[count] == nullptr;
}

// Closes the descriptors of received 'h' inputs of a request nobody serves.
void CloseHandleInputs(SrpcArg** inputs) {
  for (uint32_t i = 0; i < kArgSlots && inputs[i] != nullptr; ++i) {
    if (inputs[i]->tag == kArgHandle && inputs[i]->value.h >= 0) {
      Runtime().close(inputs[i]->value.h);
      inputs[i]->value.h = -1;
    }
  }
}

}  // namespace

void RpcCheckingClosureRun(SrpcClosure* closure) {
  DispatchClosure* dispatch = reinterpret_cast<DispatchClosure*>(closure);
  if (dispatch->ran) return;  // a response goes out once
  dispatch->ran = true;
  RpcRecord* record = closure->rpc;
  SRPC_DEBUG("VK:   SRPC: RpcCheckingClosureRun: done (result = %d)\n",
             static_cast<int>(record->result));
  record->is_request = 0;
  record->keep_serving = true;
  if (record->result == SRPC_BREAK) {
    SRPC_DEBUG("VK:   SRPC: RpcCheckingClosureRun: server requested break\n");
    record->result = SRPC_OK;
    record->keep_serving = false;
  }
  // A handler may lower an array's count, never raise it past the buffer.
  for (uint32_t i = 0; i < VESK_SRPC_MAX_ARGS && record->results[i] != nullptr;
       ++i) {
    SrpcArg* result = record->results[i];
    if (result->tag != kArgString && ArgElementSize(result->tag) != 0 &&
        result->value.count > dispatch->capacity[i]) {
      result->value.count = dispatch->capacity[i];
    }
  }
  int32_t sent = SrpcSendMessage(record, record->results, nullptr,
                                 record->channel->message_channel);
  SRPC_DEBUG("VK:   SRPC: RpcCheckingClosureRun: response sent\n");
  if (sent < 0) {
    SRPC_DEBUG("VK:   SRPC: RpcCheckingClosureRun: response write failed\n");
    dispatch->send_failed = true;
  }
  SRPC_DEBUG("VK:   SRPC: RpcCheckingClosureRun: done\n");
}

namespace {

// ReceiveAndDispatch with the unsent-response outcome kept apart.
int DispatchOne(SrpcChannel* channel, RpcRecord* pending) {
  SRPC_DEBUG("VK:   SRPC: ReceiveAndDispatch: %p\n",
             static_cast<void*>(pending));
  MessageChannel* message_channel = channel->message_channel;
  RpcRecord record;
  std::memset(&record, 0, sizeof(record));
  SrpcArg* inputs[kArgSlots] = {};
  SrpcArg* results[kArgSlots] = {};
  record.result = SRPC_INTERNAL_ERROR;
  record.channel = channel;
  record.results = results;
  record.keep_serving = true;
  DispatchClosure dispatch;
  dispatch.closure.Run = RpcCheckingClosureRun;
  dispatch.closure.rpc = &record;
  dispatch.ran = false;
  dispatch.send_failed = false;

  uint32_t words[7];
  ByteRange range{words, kRpcHeaderSize};
  MessageHeader header{&range, 1, nullptr, 0, 0};
  int32_t peeked = message_channel == nullptr ? kFramingInvalid
                                              : Peek(message_channel, &header);
  if (peeked < static_cast<int32_t>(kRpcHeaderSize) ||
      words[5] > VESK_SRPC_MAX_ARGS || words[6] > VESK_SRPC_MAX_ARGS) {
    SRPC_DEBUG("VK:   SRPC: ReceiveAndDispatch: buffer read failed\n");
    // A head message that cannot be parsed is dropped, so that a later wait
    // on this channel does not stumble over it again.
    if (message_channel != nullptr) DropBufferedFragment(message_channel);
    return kDispatchChannelFailed;
  }
  std::memcpy(&record, words, kRpcHeaderSize);

  if (record.is_request == 0) {
    if (pending == nullptr) {
      SRPC_DEBUG("VK:   ReceiveAndDispatch: response, no pending request\n");
      return kDispatchStop;
    }
    if (record.request_id != pending->request_id) {
      SRPC_DEBUG("VK:   ReceiveAndDispatch: response for wrong request\n");
      // A stray response would otherwise answer the next call.
      DiscardMessage(message_channel);
      return kDispatchStop;
    }
    std::memcpy(pending, words, kRpcHeaderSize);
    return kDispatchResponseReady;
  }
  if (channel->server == nullptr) {
    if (pending == nullptr) return kDispatchChannelFailed;
    SRPC_DEBUG("VK:   ReceiveAndDispatch: out of order request\n");
    pending->result = SRPC_INTERNAL_ERROR;
    return kDispatchStop;
  }

  if (RecvRequest(message_channel, &record, inputs, results) < 0) {
    SRPC_DEBUG("VK:   SRPC: ReceiveAndDispatch: RecvRequest failed\n");
    FreeArgs(inputs);
    FreeArgs(results);
    return kDispatchServed;
  }
  const char* name = nullptr;
  const char* input_types = nullptr;
  const char* output_types = nullptr;
  if (!MethodNameAndTypes(channel->server, record.rpc_number, &name,
                          &input_types, &output_types) ||
      record.value_count != std::strlen(input_types) ||
      record.template_count != std::strlen(output_types) ||
      !MatchesLetters(inputs, input_types) ||
      !MatchesLetters(results, output_types)) {
    SRPC_DEBUG("VK:   SRPC: ReceiveAndDispatch: arg/ret type mismatch\n");
    CloseHandleInputs(inputs);
    FreeArgs(inputs);
    FreeArgs(results);
    return kDispatchServed;
  }
  SrpcMethod handler = MethodHandler(channel->server, record.rpc_number);
  if (handler == nullptr) {
    SRPC_DEBUG("VK:   SRPC: ReceiveAndDispatch: bad rpc number %lu\n",
               static_cast<unsigned long>(record.rpc_number));
    CloseHandleInputs(inputs);
    FreeArgs(inputs);
    FreeArgs(results);
    return kDispatchServed;
  }
  for (uint32_t i = 0; i < record.template_count; ++i) {
    dispatch.capacity[i] = results[i]->value.count;
  }
  handler(&record, inputs, results, &dispatch.closure);
  // A handler that forgot its closure still answers: the caller would
  // otherwise wait forever.
  RpcCheckingClosureRun(&dispatch.closure);
  FreeArgs(inputs);
  FreeArgs(results);
  if (dispatch.send_failed) return kDispatchResponseUnsent;
  return record.keep_serving ? kDispatchServed : kDispatchStop;
}

// Serves requests until a turn ends the wait; returns that turn's code.
int ServeUntilDone(SrpcChannel* channel, RpcRecord* pending) {
  int code;
  do {
    code = DispatchOne(channel, pending);
  } while (code == kDispatchServed);
  return code;
}

// Finishes the wait of |pending| (if any) after the loop ended with |code|.
void CompleteWait(SrpcChannel* channel, RpcRecord* pending, int code) {
  SRPC_DEBUG("VK:   SRPC: VeskSrpcRpcWait: loop done: %p, %d\n",
             static_cast<void*>(pending),
             code == kDispatchResponseUnsent ? kDispatchChannelFailed : code);
  if (pending == nullptr) {
    SRPC_DEBUG("VK:   SRPC: VeskSrpcRpcWait: rpc is NULL\n");
    return;
  }
  if (code == kDispatchResponseReady) {
    int32_t received =
        RecvResponse(channel->message_channel, pending, pending->results);
    if (received < 0) {
      SRPC_DEBUG("VK:   SRPC: VeskSrpcRpcWait: rpc receive failed (%d)\n",
                 received);
      pending->result = SRPC_INTERNAL_ERROR;
    }
    return;
  }
  if (code == kDispatchResponseUnsent) {
    SRPC_DEBUG("VK:   SRPC: VeskSrpcRpcWait: a response could not be sent\n");
  }
  if (code == kDispatchChannelFailed) {
    SRPC_DEBUG(
        "VK:   SRPC: EOF is received instead of response. Probably, the other "
        "side (usually, vesk module or browser plugin) crashed.");
  }
  pending->result = SRPC_INTERNAL_ERROR;
}

}  // namespace

int ReceiveAndDispatch(SrpcChannel* channel, RpcRecord* pending) {
  int code = DispatchOne(channel, pending);
  return code == kDispatchResponseUnsent ? kDispatchChannelFailed : code;
}

void VeskSrpcRpcWait(SrpcChannel* channel, RpcRecord* pending) {
  CompleteWait(channel, pending, ServeUntilDone(channel, pending));
}

bool RunServerLoop(int32_t descriptor, const HandlerEntry* handlers,
                   void* instance_data) {
  if (descriptor <= 0) return false;
  SrpcService* service = NewServiceFromHandlers(handlers);
  if (service == nullptr) return false;
  SrpcChannel channel;
  if (!InitServerChannel(&channel, descriptor, service, instance_data)) {
    DeleteService(service);
    return false;
  }
  int code = ServeUntilDone(&channel, nullptr);
  DestroyChannel(&channel);
  // A peer that never read its answers made the loop give up: a failure,
  // unlike an orderly end or the peer's closing of the connection.
  return code != kDispatchResponseUnsent;
}

}  // namespace vesk

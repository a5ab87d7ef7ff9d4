// A served-request frame for calling module handlers directly in tests: the
// record and a closure that counts how often it was run.
#ifndef SRC_SHARED_PPAPI_PROXY_TESTING_HANDLER_CALL_H_
#define SRC_SHARED_PPAPI_PROXY_TESTING_HANDLER_CALL_H_

#include <cstring>

#include "srpc/srpc_channel.h"

namespace proxy_testing {

struct HandlerCall {
  vesk::SrpcClosure closure;  // first, so Run can find the counter
  vesk::RpcRecord rpc;
  int runs = 0;

  explicit HandlerCall(vesk::SrpcChannel* channel = nullptr) {
    std::memset(&rpc, 0, sizeof(rpc));
    rpc.result = vesk::SRPC_INTERNAL_ERROR;
    rpc.channel = channel;
    closure.rpc = &rpc;
    closure.Run = [](vesk::SrpcClosure* self) {
      ++reinterpret_cast<HandlerCall*>(self)->runs;
    };
  }
  vesk::SrpcClosure* done() { return &closure; }
};

}  // namespace proxy_testing

#endif  // SRC_SHARED_PPAPI_PROXY_TESTING_HANDLER_CALL_H_

// Replies of the browser-method handlers.
#include "host/services/srpc_reply.h"

#include <fcntl.h>

namespace vesk_host {

// Puts a call's outputs into a state that can be sent even if the handler does nothing more. The
// constructor sets the error result first and then empties each output up to the null end mark or
// the argument limit. Handle outputs get the shared placeholder descriptor, which is opened on
// first use.
int PlaceholderDesc() {
  static const int desc = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return desc;
}

Reply::Reply(vesk::RpcRecord* rpc, vesk::ArgVector outputs,
             vesk::SrpcClosure* done)
    : rpc_(rpc), done_(done) {
  rpc_->result = vesk::SRPC_APP_ERROR;
  // Result records start as the caller's templates: clear what they say.
  for (uint32_t i = 0; outputs != nullptr && i < vesk::VESK_SRPC_MAX_ARGS &&
                       outputs[i] != nullptr;
       ++i) {
    vesk::SrpcArg* out = outputs[i];
    switch (out->tag) {
      case vesk::kArgCharArray:
      case vesk::kArgDoubleArray:
      case vesk::kArgIntArray:
      case vesk::kArgLongArray:
        // On entry the count is the room offered, so it must be saved before it is zeroed.
        capacities_[i] = out->value.count;
        out->value.count = 0;
        break;
      case vesk::kArgString:
        out->value.raw = 0;
        break;
      case vesk::kArgHandle:
        out->value.raw = 0;
        out->value.h = PlaceholderDesc();
        break;
      default:
        out->value.raw = 0;
        break;
    }
  }
}

}  // namespace vesk_host

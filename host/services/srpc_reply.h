// The answer to one browser request the module made: SRPC_APP_ERROR with
// cleared outputs unless the handler calls Succeed(), and the closure run
// exactly once when the Reply goes out of scope. Shared by the handlers of
// the browser methods.
#ifndef HOST_SERVICES_SRPC_REPLY_H_
#define HOST_SERVICES_SRPC_REPLY_H_

#include <cstdint>

#include "srpc/srpc_service.h"

namespace vesk_host {

// A reply must carry a descriptor in every 'h' output, also when the
// request failed; this one (/dev/null, opened once, process lifetime) is
// sent then.
int PlaceholderDesc();

class Reply {
 public:
  Reply(vesk::RpcRecord* rpc, vesk::ArgVector outputs, vesk::SrpcClosure* done);
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { done_->Run(done_); }

  void Succeed() { rpc_->result = vesk::SRPC_OK; }
  // The capacity the caller offered for array output |i|; 0 for any other
  // output.
  uint32_t capacity(uint32_t i) const {
    return i < vesk::VESK_SRPC_MAX_ARGS ? capacities_[i] : 0;
  }

 private:
  vesk::RpcRecord* rpc_;
  vesk::SrpcClosure* done_;
  uint32_t capacities_[vesk::VESK_SRPC_MAX_ARGS] = {};
};

}  // namespace vesk_host

#endif  // HOST_SERVICES_SRPC_REPLY_H_

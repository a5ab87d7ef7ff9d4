// Runs a served request's completion closure exactly once, when the handler
// leaves its scope by whichever path, so every early return answers.
#ifndef SRC_SHARED_PPAPI_PROXY_CLOSURE_RUNNER_H_
#define SRC_SHARED_PPAPI_PROXY_CLOSURE_RUNNER_H_

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class ClosureRunner {
 public:
  explicit ClosureRunner(vesk::SrpcClosure* done) : done_(done) {}
  ClosureRunner(const ClosureRunner&) = delete;
  ClosureRunner& operator=(const ClosureRunner&) = delete;
  ~ClosureRunner() {
    if (done_ != nullptr) done_->Run(done_);
  }

 private:
  vesk::SrpcClosure* done_;
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_CLOSURE_RUNNER_H_

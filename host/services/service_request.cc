// Requests to the browser methods: their module state, reply and fault records.
#include "host/services/service_request.h"

namespace vesk_host {

// Ties one call to the module state found through its channel and to the Reply that will answer
// it. The lookups return the object, or record a fault under the method's name and return null or
// false. The handler then just returns, and the Reply, destroyed with the request, sends the error
// it was set to at the start.
ServiceRequest::ServiceRequest(const char* method, vesk::RpcRecord* rpc,
                               vesk::ArgVector outputs, vesk::SrpcClosure* done)
    : method_(method),
      state_(ModuleState::Served(*rpc->channel)),
      reply_(rpc, outputs, done) {}

// Recording a fault does not touch the reply; the call fails because the handler leaves without
// Succeed().
void ServiceRequest::Fault(const std::string& what) {
  state_->ReportFault(std::string(method_) + ": " + what);
}

bool ServiceRequest::KnownInstance(int32_t instance) {
  if (state_->IsInstance(instance)) return true;
  Fault("unknown instance " + std::to_string(instance));
  return false;
}

std::shared_ptr<Graphics2D> ServiceRequest::Graphics(int32_t id) {
  std::shared_ptr<Graphics2D> graphics = state_->resources().GetGraphics(id);
  if (!graphics) Fault(std::to_string(id) + " is not a 2D context");
  return graphics;
}

std::shared_ptr<ImageBuffer> ServiceRequest::Image(int32_t id) {
  std::shared_ptr<ImageBuffer> image = state_->resources().GetImage(id);
  if (!image) Fault(std::to_string(id) + " is not an image");
  return image;
}

}  // namespace vesk_host

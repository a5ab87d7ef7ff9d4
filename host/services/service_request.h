// One request the module sent to a browser method: the module state it
// serves, the Reply that answers it, and the method's name, under which
// the request's faults are recorded. It looks up the instances and resources
// the module names, each as the kind the method needs. Shared by the
// handlers of the browser methods and of the window object's methods.
#ifndef HOST_SERVICES_SERVICE_REQUEST_H_
#define HOST_SERVICES_SERVICE_REQUEST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/graphics/graphics_2d.h"
#include "host/graphics/image_buffer.h"
#include "host/services/module_state.h"
#include "host/services/srpc_reply.h"
#include "srpc/srpc_channel.h"

namespace vesk_host {

class ServiceRequest {
 public:
  // |method| (a constant) names the method in faults.
  ServiceRequest(const char* method, vesk::RpcRecord* rpc,
                 vesk::ArgVector outputs, vesk::SrpcClosure* done);
  ServiceRequest(const ServiceRequest&) = delete;
  ServiceRequest& operator=(const ServiceRequest&) = delete;

  ModuleState& state() const { return *state_; }
  void Succeed() { reply_.Succeed(); }
  // The capacity the module offered for array output |i|.
  uint32_t capacity(uint32_t i) const { return reply_.capacity(i); }

  // Records "<method>: <what>" as a module fault.
  void Fault(const std::string& what);

  // True when |instance| is one of the module's live instances; a fault
  // otherwise.
  bool KnownInstance(int32_t instance);
  // The 2D context or image |id| names; nullptr and a fault when it names
  // nothing of that kind.
  std::shared_ptr<Graphics2D> Graphics(int32_t id);
  std::shared_ptr<ImageBuffer> Image(int32_t id);

 private:
  const char* method_;
  ModuleState* state_;
  Reply reply_;
};

}  // namespace vesk_host

#endif  // HOST_SERVICES_SERVICE_REQUEST_H_

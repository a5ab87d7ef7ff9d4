// Refuses audio streams, closing what they bring.
#include "src/shared/ppapi_proxy/ppp_audio_rpc_server.h"

#include "platform/scoped_descriptor.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {

void PppAudioRpcServer::PPP_Audio_StreamCreated(vesk::RpcRecord* rpc,
                                                vesk::SrpcClosure* done,
                                                int32_t audio_resource,
                                                int32_t shm, int32_t shm_size,
                                                int32_t sync_socket) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  vesk::ScopedDescriptor shm_owner(shm);
  vesk::ScopedDescriptor sync_socket_owner(sync_socket);
  ProxyTrace(
      "PppAudioRpcServer::PPP_Audio_StreamCreated audioResource=%x shm=%x "
      "shm_size=%u sync_socket=%x\n",
      audio_resource, shm, shm_size, sync_socket);
}

}  // namespace ppapi_proxy

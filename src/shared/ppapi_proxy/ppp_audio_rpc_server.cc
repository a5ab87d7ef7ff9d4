// Delivery of audio streams to their PluginAudio.
#include "src/shared/ppapi_proxy/ppp_audio_rpc_server.h"

#include <cstdint>
#include <utility>

#include "platform/scoped_descriptor.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/plugin_audio.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/resource_registry.h"

namespace ppapi_proxy {

// Takes ownership of the two descriptors of a new audio stream, finds the PluginAudio for the
// resource id and moves them into it.
void PppAudioRpcServer::PPP_Audio_StreamCreated(vesk::RpcRecord* rpc,
                                                vesk::SrpcClosure* done,
                                                int32_t audio_resource,
                                                int32_t shm, int32_t shm_size,
                                                int32_t sync_socket) {
  // Declared before the descriptor owners, so it is destroyed after them.
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  // Both descriptors get an owner before the lookup, so they are closed on the path where no audio
  // object is found.
  vesk::ScopedDescriptor shm_owner(shm);
  vesk::ScopedDescriptor sync_socket_owner(sync_socket);
  ProxyTrace(
      "PppAudioRpcServer::PPP_Audio_StreamCreated rpc=%x done=%x "
      "audioResource=%x shm=%x shm_size=%u sync_socket=%x\n",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(rpc)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(done)), audio_resource,
      shm, static_cast<uint32_t>(shm_size), sync_socket);
  // The looked-up resource is a temporary that lasts to the end of this statement; |audio| takes
  // its own reference before then, which keeps the object alive through StreamCreated.
  vesk::scoped_refptr<PluginAudio> audio(PluginAudio::FromResource(
      ResourceRegistry::Get()->Lookup(audio_resource).get()));
  // A stream nobody can use is acknowledged; its descriptors are closed
  // rather than left open for the life of the process.
  if (audio) {
    audio->StreamCreated(std::move(shm_owner), shm_size,
                         std::move(sync_socket_owner));
  }
  // Reached with or without an audio object, so an unknown resource is not reported as an error.
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

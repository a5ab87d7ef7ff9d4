// Handler of the browser's "PPP_Audio_StreamCreated": hands the stream to the
// PluginAudio of its resource, which maps it and may start the audio thread.
// The answer is always success; a stream that cannot be used (unknown
// resource, refused memory) has its descriptors closed.
#ifndef SRC_SHARED_PPAPI_PROXY_PPP_AUDIO_RPC_SERVER_H_
#define SRC_SHARED_PPAPI_PROXY_PPP_AUDIO_RPC_SERVER_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class PppAudioRpcServer {
 public:
  // "PPP_Audio_StreamCreated:ihih:". Owns both descriptors.
  static void PPP_Audio_StreamCreated(vesk::RpcRecord* rpc,
                                      vesk::SrpcClosure* done,
                                      int32_t audio_resource, int32_t shm,
                                      int32_t shm_size, int32_t sync_socket);
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PPP_AUDIO_RPC_SERVER_H_

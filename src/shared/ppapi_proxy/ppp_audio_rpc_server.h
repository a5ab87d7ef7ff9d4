// Handler of the browser's "PPP_Audio_StreamCreated". Audio output is not
// offered yet: the stream's descriptors are closed at once and the request
// fails, so nothing is mapped and no thread starts.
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

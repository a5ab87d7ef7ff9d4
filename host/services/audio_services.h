// The browser methods of PPB_Audio and PPB_AudioConfig, as SRPC handlers
// for the browser's method table (browser_services.cc). Every id and
// number the module sends is checked; an unsupported format is answered
// with resource 0 (a request a browser may turn down), a resource that is
// not what the method needs with a failure and a fault.
#ifndef HOST_SERVICES_AUDIO_SERVICES_H_
#define HOST_SERVICES_AUDIO_SERVICES_H_

#include "srpc/srpc_service.h"

namespace vesk_host {

void ServeAudioConfigCreateStereo16Bit(vesk::RpcRecord* rpc, vesk::ArgVector in,
                                       vesk::ArgVector out,
                                       vesk::SrpcClosure* done);
void ServeAudioConfigRecommendSampleFrameCount(vesk::RpcRecord* rpc,
                                               vesk::ArgVector in,
                                               vesk::ArgVector out,
                                               vesk::SrpcClosure* done);
void ServeAudioConfigIsAudioConfig(vesk::RpcRecord* rpc, vesk::ArgVector in,
                                   vesk::ArgVector out,
                                   vesk::SrpcClosure* done);
void ServeAudioConfigGetSampleRate(vesk::RpcRecord* rpc, vesk::ArgVector in,
                                   vesk::ArgVector out,
                                   vesk::SrpcClosure* done);
void ServeAudioConfigGetSampleFrameCount(vesk::RpcRecord* rpc,
                                         vesk::ArgVector in,
                                         vesk::ArgVector out,
                                         vesk::SrpcClosure* done);
void ServeAudioCreate(vesk::RpcRecord* rpc, vesk::ArgVector in,
                      vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeAudioIsAudio(vesk::RpcRecord* rpc, vesk::ArgVector in,
                       vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeAudioGetCurrentConfig(vesk::RpcRecord* rpc, vesk::ArgVector in,
                                vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeAudioStartPlayback(vesk::RpcRecord* rpc, vesk::ArgVector in,
                             vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeAudioStopPlayback(vesk::RpcRecord* rpc, vesk::ArgVector in,
                            vesk::ArgVector out, vesk::SrpcClosure* done);

}  // namespace vesk_host

#endif  // HOST_SERVICES_AUDIO_SERVICES_H_

// Handlers of the browser's instance requests, forwarded to the module's
// "PPP_Instance;0.4" table. Every count and size from the browser is checked
// before the module is called; a malformed request fails without reaching
// the module.
#ifndef SRC_SHARED_PPAPI_PROXY_PPP_INSTANCE_RPC_SERVER_H_
#define SRC_SHARED_PPAPI_PROXY_PPP_INSTANCE_RPC_SERVER_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class PppInstanceRpcServer {
 public:
  // "PPP_Instance_DidCreate:iiCC:i": |argn| and |argv| each hold |argc|
  // NUL-terminated strings end to end.
  static void PPP_Instance_DidCreate(vesk::RpcRecord* rpc,
                                     vesk::SrpcClosure* done, int32_t instance,
                                     int32_t argc, uint32_t argn_bytes,
                                     char* argn, uint32_t argv_bytes,
                                     char* argv, int32_t* success);
  // "PPP_Instance_DidDestroy:i:"
  static void PPP_Instance_DidDestroy(vesk::RpcRecord* rpc,
                                      vesk::SrpcClosure* done,
                                      int32_t instance);
  // "PPP_Instance_DidChangeView:iII:": position and clip as x, y, width,
  // height.
  static void PPP_Instance_DidChangeView(vesk::RpcRecord* rpc,
                                         vesk::SrpcClosure* done,
                                         int32_t instance,
                                         uint32_t position_count,
                                         int32_t* position, uint32_t clip_count,
                                         int32_t* clip);
  // "PPP_Instance_DidChangeFocus:ib:"
  static void PPP_Instance_DidChangeFocus(vesk::RpcRecord* rpc,
                                          vesk::SrpcClosure* done,
                                          int32_t instance, int32_t has_focus);
  // "PPP_Instance_HandleInputEvent:iC:i": |event| must hold a whole
  // PP_InputEvent record; a shorter one fails with handled 0.
  static void PPP_Instance_HandleInputEvent(vesk::RpcRecord* rpc,
                                            vesk::SrpcClosure* done,
                                            int32_t instance,
                                            uint32_t event_bytes, char* event,
                                            int32_t* handled);
  // "PPP_Instance_HandleDocumentLoad:ii:i"
  static void PPP_Instance_HandleDocumentLoad(vesk::RpcRecord* rpc,
                                              vesk::SrpcClosure* done,
                                              int32_t instance,
                                              int32_t url_loader,
                                              int32_t* success);
  // "PPP_Instance_GetInstanceObject:i:C": the 16-byte ObjectRef of the
  // instance's script object.
  static void PPP_Instance_GetInstanceObject(vesk::RpcRecord* rpc,
                                             vesk::SrpcClosure* done,
                                             int32_t instance,
                                             uint32_t* capability_bytes,
                                             char* capability);
};

// Splits |byte_count| bytes into |count| NUL-terminated strings laid end to
// end (entry 0 at the first byte) and stores where each starts. False when
// a string, its NUL included, would run past the bytes.
bool SplitStrings(const char* bytes, uint32_t byte_count, uint32_t count,
                  const char** strings);

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PPP_INSTANCE_RPC_SERVER_H_

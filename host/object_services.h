// Handlers of the nine script-object methods a module sends to browser
// objects. The only browser object a module can name is the host's window
// object (the ObjectRef GetWindowObject hands out); a request naming any
// other object, or carrying bytes that do not decode, fails with
// SRPC_APP_ERROR and is recorded as a module fault. Script errors (a
// read-only property, a call of something that is not a function) are
// answered with SRPC_OK and an exception, as a browser does.
#ifndef HOST_OBJECT_SERVICES_H_
#define HOST_OBJECT_SERVICES_H_

#include "srpc/srpc_channel.h"

namespace vesk_host {

void ServeHasProperty(vesk::RpcRecord* rpc, vesk::ArgVector in,
                      vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeHasMethod(vesk::RpcRecord* rpc, vesk::ArgVector in,
                    vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeGetProperty(vesk::RpcRecord* rpc, vesk::ArgVector in,
                      vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeGetAllPropertyNames(vesk::RpcRecord* rpc, vesk::ArgVector in,
                              vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeSetProperty(vesk::RpcRecord* rpc, vesk::ArgVector in,
                      vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeRemoveProperty(vesk::RpcRecord* rpc, vesk::ArgVector in,
                         vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeCall(vesk::RpcRecord* rpc, vesk::ArgVector in, vesk::ArgVector out,
               vesk::SrpcClosure* done);
void ServeConstruct(vesk::RpcRecord* rpc, vesk::ArgVector in,
                    vesk::ArgVector out, vesk::SrpcClosure* done);
void ServeDeallocate(vesk::RpcRecord* rpc, vesk::ArgVector in,
                     vesk::ArgVector out, vesk::SrpcClosure* done);

}  // namespace vesk_host

#endif  // HOST_OBJECT_SERVICES_H_

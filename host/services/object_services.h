// Handlers of the nine script-object methods a module sends to browser
// objects. A module can name only the browser objects handed to it (the
// window, whose ObjectRef GetWindowObject hands out, and in a served page
// the objects the page passed); they are reached through the ModuleState's
// BrowserObjects. A request naming any other object, or carrying bytes that
// do not decode, fails with SRPC_APP_ERROR and is recorded as a module
// fault; one the objects cannot answer (the page went away) fails too.
// Script errors (a read-only property, a call of something that is not a
// function) are answered with SRPC_OK and an exception, as a browser does.
#ifndef HOST_SERVICES_OBJECT_SERVICES_H_
#define HOST_SERVICES_OBJECT_SERVICES_H_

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

#endif  // HOST_SERVICES_OBJECT_SERVICES_H_

// Serves the browser's nine object requests on the module's own script
// objects (HasProperty ... Deallocate): checks the object reference, decodes
// the arguments, applies the operation through the module's var interface and
// encodes the result and the exception back.
//
// Every handler has the server-stub form: the record and closure, the inputs
// in signature order, then the outputs. It sets rpc->result to SRPC_APP_ERROR
// first and to SRPC_OK only on success, and runs |done| exactly once.
// Everything that arrives is treated as hostile: a reference that does not
// name a live object of this module, a foreign process id, a malformed
// encoding or an argument count the bytes cannot hold all fail the request
// without touching any object.
#ifndef SRC_SHARED_PPAPI_PROXY_OBJECT_STUB_RPC_SERVER_H_
#define SRC_SHARED_PPAPI_PROXY_OBJECT_STUB_RPC_SERVER_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class ObjectStubRpcServer {
 public:
  // "HasProperty:CCC:iC"
  static void HasProperty(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                          uint32_t capability_bytes, char* capability,
                          uint32_t name_bytes, char* name,
                          uint32_t exception_in_bytes, char* exception_in,
                          int32_t* success, uint32_t* exception_bytes,
                          char* exception);
  // "HasMethod:CCC:iC"
  static void HasMethod(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                        uint32_t capability_bytes, char* capability,
                        uint32_t name_bytes, char* name,
                        uint32_t exception_in_bytes, char* exception_in,
                        int32_t* success, uint32_t* exception_bytes,
                        char* exception);
  // "GetProperty:CCC:CC"
  static void GetProperty(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                          uint32_t capability_bytes, char* capability,
                          uint32_t name_bytes, char* name,
                          uint32_t exception_in_bytes, char* exception_in,
                          uint32_t* value_bytes, char* value,
                          uint32_t* exception_bytes, char* exception);
  // "GetAllPropertyNames:CC:iCC". Property enumeration is not offered: the
  // answer is always a count of 0 and an empty array.
  static void GetAllPropertyNames(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                                  uint32_t capability_bytes, char* capability,
                                  uint32_t exception_in_bytes,
                                  char* exception_in, int32_t* property_count,
                                  uint32_t* properties_bytes, char* properties,
                                  uint32_t* exception_bytes, char* exception);
  // "SetProperty:CCCC:C"
  static void SetProperty(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                          uint32_t capability_bytes, char* capability,
                          uint32_t name_bytes, char* name, uint32_t value_bytes,
                          char* value, uint32_t exception_in_bytes,
                          char* exception_in, uint32_t* exception_bytes,
                          char* exception);
  // "RemoveProperty:CCC:C"
  static void RemoveProperty(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                             uint32_t capability_bytes, char* capability,
                             uint32_t name_bytes, char* name,
                             uint32_t exception_in_bytes, char* exception_in,
                             uint32_t* exception_bytes, char* exception);
  // "Call:CCiCC:CC"
  static void Call(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                   uint32_t capability_bytes, char* capability,
                   uint32_t name_bytes, char* name, int32_t argc,
                   uint32_t argv_bytes, char* argv, uint32_t exception_in_bytes,
                   char* exception_in, uint32_t* result_bytes, char* result,
                   uint32_t* exception_bytes, char* exception);
  // "Construct:CiCC:CC"
  static void Construct(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                        uint32_t capability_bytes, char* capability,
                        int32_t argc, uint32_t argv_bytes, char* argv,
                        uint32_t exception_in_bytes, char* exception_in,
                        uint32_t* result_bytes, char* result,
                        uint32_t* exception_bytes, char* exception);
  // "Deallocate:C:". Changes nothing: the module keeps its own references.
  static void Deallocate(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                         uint32_t capability_bytes, char* capability);
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_OBJECT_STUB_RPC_SERVER_H_

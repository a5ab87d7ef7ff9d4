// Shared by the host's stand-in modules that speak raw SRPC: the handlers
// every one of them serves the same way (start-up, shutdown, requests they
// ignore), putting a value into a var output, and the answers of the
// instance-object and Call requests.
#ifndef HOST_TESTING_RAW_TEST_MODULE_H_
#define HOST_TESTING_RAW_TEST_MODULE_H_

#include <stdint.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/objects/script_value.h"
#include "ppapi/c/object_ref.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/srpc.h"

namespace vesk_host {
namespace raw_test_module {

// Finishes a request: success unless the handler asked to end the loop.
inline void Done(vesk::RpcRecord* rpc, vesk::SrpcClosure* done) {
  if (rpc->result != vesk::SRPC_BREAK) rpc->result = vesk::SRPC_OK;
  done->Run(done);
}

// Writes |value| into a var output; leaves it unchanged when it does not
// fit.
inline void PutVar(vesk::SrpcArg* out, const ScriptValue& value) {
  std::string bytes;
  AppendScriptValue(value, &bytes);
  if (bytes.size() > out->value.count) return;
  std::memcpy(out->data, bytes.data(), bytes.size());
  out->value.count = static_cast<uint32_t>(bytes.size());
}

// Takes the browser's methods (to call it from inside the requests it
// sends) and answers with this process's id.
inline void InitializeModule(vesk::RpcRecord* rpc, vesk::ArgVector in,
                             vesk::ArgVector out, vesk::SrpcClosure* done) {
  close(in[2]->value.h);
  vesk::SetClientServiceFromText(rpc->channel,
                                 static_cast<const char*>(in[3]->data));
  out[0]->value.i = static_cast<int32_t>(getpid());
  out[1]->value.i = 0;
  Done(rpc, done);
}

inline void ShutdownModule(vesk::RpcRecord* rpc, vesk::ArgVector,
                           vesk::ArgVector, vesk::SrpcClosure* done) {
  rpc->result = vesk::SRPC_BREAK;
  Done(rpc, done);
}

inline void Ignore(vesk::RpcRecord* rpc, vesk::ArgVector, vesk::ArgVector,
                   vesk::SrpcClosure* done) {
  Done(rpc, done);
}

// Answers GetInstanceObject with object |object_id| of this process.
inline void AnswerInstanceObject(vesk::RpcRecord* rpc, vesk::ArgVector out,
                                 vesk::SrpcClosure* done, uint64_t object_id) {
  ppapi_wire::EncodeObjectRef(ObjectRef{object_id,
                                        static_cast<int64_t>(getpid())},
                              static_cast<char*>(out[0]->data));
  out[0]->value.count = 16;
  Done(rpc, done);
}

// Answers a Call with |value| and no exception.
inline void AnswerCall(vesk::RpcRecord* rpc, vesk::ArgVector out,
                       vesk::SrpcClosure* done, const ScriptValue& value) {
  PutVar(out[0], value);
  PutVar(out[1], ScriptValue::Undefined());
  Done(rpc, done);
}

}  // namespace raw_test_module
}  // namespace vesk_host

#endif  // HOST_TESTING_RAW_TEST_MODULE_H_

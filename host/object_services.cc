// The window object's side of the object methods: check the target,
// decode the vars, apply the operation, encode the answers.
#include "host/object_services.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/browser_host.h"
#include "host/script_value.h"
#include "host/service_request.h"
#include "host/window_object.h"
#include "ppapi/wire/var_wire.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcArg;
using vesk::SrpcClosure;

// One object request: a ServiceRequest that also finds the window it names
// and decodes and encodes vars.
class ObjectRequest : public ServiceRequest {
 public:
  ObjectRequest(const char* method, RpcRecord* rpc, ArgVector out,
                SrpcClosure* done)
      : ServiceRequest(method, rpc, out, done) {}

  // The window when |target| is its 16-byte ObjectRef; otherwise a fault.
  WindowObject* Target(const SrpcArg* target) {
    ObjectRef ref;
    if (!ppapi_wire::DecodeObjectRef(static_cast<const char*>(target->data),
                                     target->value.count, &ref)) {
      Fault("an object reference of " + std::to_string(target->value.count) +
            " bytes");
      return nullptr;
    }
    if (ref.object_id != kWindowObjectId ||
        ref.pid != static_cast<int64_t>(getpid())) {
      Fault("object " + std::to_string(ref.object_id) + " of process " +
            std::to_string(ref.pid) + ", which the host never handed out");
      return nullptr;
    }
    return &host()->window();
  }

  // Decodes one var input; a fault when it is malformed.
  bool Decode(const char* what, const SrpcArg* arg, ScriptValue* value) {
    std::string error;
    if (DecodeScriptValue(static_cast<const char*>(arg->data), arg->value.count,
                          value, &error)) {
      return true;
    }
    Fault(std::string("a bad ") + what + ": " + error);
    return false;
  }

  // Decodes |argc| arguments filling the array |arg|.
  bool DecodeArguments(int32_t argc, const SrpcArg* arg,
                       std::vector<ScriptValue>* values) {
    std::string error;
    if (argc < 0) {
      Fault("an argument count of " + std::to_string(argc));
      return false;
    }
    if (DecodeScriptValues(static_cast<const char*>(arg->data),
                           arg->value.count, static_cast<uint32_t>(argc),
                           values, &error)) {
      return true;
    }
    Fault("bad arguments: " + error);
    return false;
  }

  // Encodes |values| into array output |i|; false when they do not fit the
  // capacity the module offered (the request then fails).
  bool Encode(uint32_t i, SrpcArg* out,
              const std::vector<ScriptValue>& values) {
    std::string bytes;
    if (!EncodeScriptValues(values, capacity(i), &bytes)) return false;
    if (!bytes.empty()) std::memcpy(out->data, bytes.data(), bytes.size());
    out->value.count = static_cast<uint32_t>(bytes.size());
    return true;
  }
  bool Encode(uint32_t i, SrpcArg* out, const ScriptValue& value) {
    return Encode(i, out, std::vector<ScriptValue>{value});
  }

  // Answers |exception| in output 0, the form of the methods whose only
  // output it is.
  void AnswerException(ArgVector out, const ScriptValue& exception) {
    if (Encode(0, out[0], exception)) Succeed();
  }
  // Answers |value| and |exception| in outputs 0 and 1.
  void AnswerValue(ArgVector out, const ScriptValue& value,
                   const ScriptValue& exception) {
    if (Encode(0, out[0], value) && Encode(1, out[1], exception)) Succeed();
  }
};

// "HasProperty:CCC:iC" and "HasMethod:CCC:iC": object, name, exception ->
// success, exception; |test| asks the window.
void ServeHasName(const char* method,
                  bool (WindowObject::*test)(const ScriptValue&) const,
                  RpcRecord* rpc, ArgVector in, ArgVector out,
                  SrpcClosure* done) {
  ObjectRequest request(method, rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue name, exception;
  if (window == nullptr || !request.Decode("name", in[1], &name) ||
      !request.Decode("exception", in[2], &exception)) {
    return;
  }
  out[0]->value.i = (window->*test)(name) ? 1 : 0;
  if (request.Encode(1, out[1], exception)) request.Succeed();
}

}  // namespace

void ServeHasProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ServeHasName("HasProperty", &WindowObject::HasProperty, rpc, in, out, done);
}

void ServeHasMethod(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  ServeHasName("HasMethod", &WindowObject::HasMethod, rpc, in, out, done);
}

// "GetProperty:CCC:CC": object, name, exception -> value, exception.
void ServeGetProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ObjectRequest request("GetProperty", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue name, exception;
  if (window == nullptr || !request.Decode("name", in[1], &name) ||
      !request.Decode("exception", in[2], &exception)) {
    return;
  }
  ScriptValue value = window->GetProperty(name, &exception);
  request.AnswerValue(out, value, exception);
}

// "GetAllPropertyNames:CC:iCC": object, exception -> count, names,
// exception.
void ServeGetAllPropertyNames(RpcRecord* rpc, ArgVector in, ArgVector out,
                              SrpcClosure* done) {
  ObjectRequest request("GetAllPropertyNames", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue exception;
  if (window == nullptr || !request.Decode("exception", in[1], &exception)) {
    return;
  }
  std::vector<ScriptValue> names = window->PropertyNames();
  if (!request.Encode(1, out[1], names) ||
      !request.Encode(2, out[2], exception)) {
    return;
  }
  out[0]->value.i = static_cast<int32_t>(names.size());
  request.Succeed();
}

// "SetProperty:CCCC:C": object, name, value, exception -> exception.
void ServeSetProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ObjectRequest request("SetProperty", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue name, value, exception;
  if (window == nullptr || !request.Decode("name", in[1], &name) ||
      !request.Decode("value", in[2], &value) ||
      !request.Decode("exception", in[3], &exception)) {
    return;
  }
  window->SetProperty(name, value, &exception);
  request.AnswerException(out, exception);
}

// "RemoveProperty:CCC:C": object, name, exception -> exception.
void ServeRemoveProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                         SrpcClosure* done) {
  ObjectRequest request("RemoveProperty", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue name, exception;
  if (window == nullptr || !request.Decode("name", in[1], &name) ||
      !request.Decode("exception", in[2], &exception)) {
    return;
  }
  window->RemoveProperty(name, &exception);
  request.AnswerException(out, exception);
}

// "Call:CCiCC:CC": object, name, argc, argv, exception -> value, exception.
void ServeCall(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  ObjectRequest request("Call", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue name, exception;
  std::vector<ScriptValue> arguments;
  if (window == nullptr || !request.Decode("method name", in[1], &name) ||
      !request.DecodeArguments(in[2]->value.i, in[3], &arguments) ||
      !request.Decode("exception", in[4], &exception)) {
    return;
  }
  ScriptValue value = window->Call(name, arguments, &exception);
  request.AnswerValue(out, value, exception);
}

// "Construct:CiCC:CC": object, argc, argv, exception -> value, exception.
void ServeConstruct(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  ObjectRequest request("Construct", rpc, out, done);
  WindowObject* window = request.Target(in[0]);
  ScriptValue exception;
  std::vector<ScriptValue> arguments;
  if (window == nullptr ||
      !request.DecodeArguments(in[1]->value.i, in[2], &arguments) ||
      !request.Decode("exception", in[3], &exception)) {
    return;
  }
  ScriptValue value = window->Construct(arguments, &exception);
  request.AnswerValue(out, value, exception);
}

// "Deallocate:C:": the window lives as long as the host; nothing changes.
void ServeDeallocate(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ObjectRequest request("Deallocate", rpc, out, done);
  if (request.Target(in[0]) != nullptr) request.Succeed();
}

}  // namespace vesk_host

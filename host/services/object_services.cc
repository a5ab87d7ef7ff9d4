// The browser objects' side of the object methods: check the target,
// decode the vars, run the operation, encode the answers.
#include "host/services/object_services.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/objects/browser_objects.h"
#include "host/objects/script_value.h"
#include "host/services/module_state.h"
#include "host/services/service_request.h"
#include "ppapi/wire/var_wire.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcArg;
using vesk::SrpcClosure;

// One object request: a ServiceRequest that also checks the browser object
// it names and decodes and encodes vars.
class ObjectRequest : public ServiceRequest {
 public:
  ObjectRequest(const char* method, RpcRecord* rpc, ArgVector out,
                SrpcClosure* done)
      : ServiceRequest(method, rpc, out, done) {}

  // True when |target| is the 16-byte ObjectRef of a browser object handed
  // to this module (its id in |*object_id|); otherwise a fault.
  bool Target(const SrpcArg* target, uint64_t* object_id) {
    ObjectRef ref;
    if (!ppapi_wire::DecodeObjectRef(static_cast<const char*>(target->data),
                                     target->value.count, &ref)) {
      Fault("an object reference of " + std::to_string(target->value.count) +
            " bytes");
      return false;
    }
    if (ref.pid != static_cast<int64_t>(getpid()) ||
        !state().browser_objects().Knows(ref.object_id)) {
      Fault("object " + std::to_string(ref.object_id) + " of process " +
            std::to_string(ref.pid) + ", which the host never handed out");
      return false;
    }
    *object_id = ref.object_id;
    return true;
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

  // Runs |operation| on the browser objects. False when no answer could be
  // had: the request then fails (not a fault of the module's).
  bool Perform(const ObjectOperation& operation, ObjectAnswer* answer) {
    *answer = state().browser_objects().Perform(operation);
    return answer->answered;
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

  // The exception to answer: the one the operation raised, else the one
  // the module passed in, as a browser leaves a pending exception alone.
  static const ScriptValue& Raised(const ObjectAnswer& answer,
                                   const ScriptValue& passed_in) {
    return answer.exception.is_undefined() ? passed_in : answer.exception;
  }

  // Answers the exception in output 0, the form of the methods whose only
  // output it is.
  void AnswerException(ArgVector out, const ObjectAnswer& answer,
                       const ScriptValue& passed_in) {
    if (Encode(0, out[0], Raised(answer, passed_in))) Succeed();
  }
  // Answers the value and the exception in outputs 0 and 1.
  void AnswerValue(ArgVector out, const ObjectAnswer& answer,
                   const ScriptValue& passed_in) {
    if (Encode(0, out[0], answer.value) &&
        Encode(1, out[1], Raised(answer, passed_in))) {
      Succeed();
    }
  }
};

// "HasProperty:CCC:iC" and "HasMethod:CCC:iC": object, name, exception ->
// success, exception.
void ServeHasName(const char* method, ObjectAction action, RpcRecord* rpc,
                  ArgVector in, ArgVector out, SrpcClosure* done) {
  ObjectRequest request(method, rpc, out, done);
  ObjectOperation operation;
  operation.action = action;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("name", in[1], &operation.name) ||
      !request.Decode("exception", in[2], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  bool yes =
      answer.value.type == ScriptValue::Type::kBool && answer.value.bool_value;
  out[0]->value.i = yes ? 1 : 0;
  if (request.Encode(1, out[1], ObjectRequest::Raised(answer, exception))) {
    request.Succeed();
  }
}

}  // namespace

void ServeHasProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ServeHasName("HasProperty", ObjectAction::kHasProperty, rpc, in, out, done);
}

void ServeHasMethod(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  ServeHasName("HasMethod", ObjectAction::kHasMethod, rpc, in, out, done);
}

// "GetProperty:CCC:CC": object, name, exception -> value, exception.
void ServeGetProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ObjectRequest request("GetProperty", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kGetProperty;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("name", in[1], &operation.name) ||
      !request.Decode("exception", in[2], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  request.AnswerValue(out, answer, exception);
}

// "GetAllPropertyNames:CC:iCC": object, exception -> count, names,
// exception.
void ServeGetAllPropertyNames(RpcRecord* rpc, ArgVector in, ArgVector out,
                              SrpcClosure* done) {
  ObjectRequest request("GetAllPropertyNames", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kGetAllPropertyNames;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("exception", in[1], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  if (!request.Encode(1, out[1], answer.names) ||
      !request.Encode(2, out[2], ObjectRequest::Raised(answer, exception))) {
    return;
  }
  out[0]->value.i = static_cast<int32_t>(answer.names.size());
  request.Succeed();
}

// "SetProperty:CCCC:C": object, name, value, exception -> exception.
void ServeSetProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ObjectRequest request("SetProperty", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kSetProperty;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("name", in[1], &operation.name) ||
      !request.Decode("value", in[2], &operation.value) ||
      !request.Decode("exception", in[3], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  request.AnswerException(out, answer, exception);
}

// "RemoveProperty:CCC:C": object, name, exception -> exception.
void ServeRemoveProperty(RpcRecord* rpc, ArgVector in, ArgVector out,
                         SrpcClosure* done) {
  ObjectRequest request("RemoveProperty", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kRemoveProperty;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("name", in[1], &operation.name) ||
      !request.Decode("exception", in[2], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  request.AnswerException(out, answer, exception);
}

// "Call:CCiCC:CC": object, name, argc, argv, exception -> value, exception.
void ServeCall(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  ObjectRequest request("Call", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kCall;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.Decode("method name", in[1], &operation.name) ||
      !request.DecodeArguments(in[2]->value.i, in[3], &operation.arguments) ||
      !request.Decode("exception", in[4], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  request.AnswerValue(out, answer, exception);
}

// "Construct:CiCC:CC": object, argc, argv, exception -> value, exception.
void ServeConstruct(RpcRecord* rpc, ArgVector in, ArgVector out,
                    SrpcClosure* done) {
  ObjectRequest request("Construct", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kConstruct;
  ScriptValue exception;
  ObjectAnswer answer;
  if (!request.Target(in[0], &operation.object_id) ||
      !request.DecodeArguments(in[1]->value.i, in[2], &operation.arguments) ||
      !request.Decode("exception", in[3], &exception) ||
      !request.Perform(operation, &answer)) {
    return;
  }
  request.AnswerValue(out, answer, exception);
}

// "Deallocate:C:": the module drops its last reference to the object.
void ServeDeallocate(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ObjectRequest request("Deallocate", rpc, out, done);
  ObjectOperation operation;
  operation.action = ObjectAction::kDeallocate;
  ObjectAnswer answer;
  if (request.Target(in[0], &operation.object_id) &&
      request.Perform(operation, &answer)) {
    request.Succeed();
  }
}

}  // namespace vesk_host

// Host-side calls on module script objects.
#include "host/browser/script_object_client.h"

#include "host/base/limits.h"
#include "ppapi/wire/var_wire.h"

namespace vesk_host {

// An answered call that threw still has status kOk, so callers must look at threw() as well as at
// the status; the other statuses carry their reason in |error|.
std::string ScriptResult::Describe() const {
  switch (status) {
    case Status::kOk:
      return threw() ? "threw " + exception.Describe()
                     : "ok: " + value.Describe();
    case Status::kNotSent:
      return "not sent: " + error;
    case Status::kRefused:
      return "refused: " + error;
    case Status::kBroken:
      return "no answer: " + error;
    case Status::kMalformed:
      return "malformed answer: " + error;
  }
  return error;
}

// The output buffers are allocated once and reused by each call, so an answer has to be decoded
// before the next call overwrites it, and calls on one client must not overlap. |browser| is used
// through a plain pointer and has to outlive the calls.
ScriptObjectClient::ScriptObjectClient(BrowserHost* browser, ObjectRef object)
    : browser_(browser),
      object_(object),
      value_out_(kVarBufferSize),
      exception_out_(kVarBufferSize),
      names_out_(kVarBufferSize) {
  ppapi_wire::EncodeObjectRef(object_, object_bytes_);
  // The calls that take an incoming exception send this same undefined value, so it is encoded
  // once.
  AppendScriptValue(ScriptValue::Undefined(), &exception_in_bytes_);
}

bool ScriptObjectClient::EncodeInput(const ScriptValue& value,
                                     std::string* bytes, ScriptResult* result) {
  // AppendScriptValue adds to the end, so without this the bytes of the previous call's value
  // would be sent in front of the new one.
  bytes->clear();
  // A var of exactly kVarBufferSize bytes still passes. An encoding that fails outright gets the
  // same message as one that is too long.
  if (!AppendScriptValue(value, bytes) || bytes->size() > kVarBufferSize) {
    result->status = ScriptResult::Status::kNotSent;
    result->error =
        "a var of more than " + std::to_string(kVarBufferSize) + " bytes";
    return false;
  }
  return true;
}

// Sorts the outcome of the call itself. True means only that an answer came: status kOk is
// provisional until the outputs are decoded, as Malformed may still replace it.
bool ScriptObjectClient::CheckAnswer(const char* method,
                                     vesk::VeskSrpcError srpc_result,
                                     ScriptResult* result) {
  result->srpc_result = srpc_result;
  if (srpc_result == vesk::SRPC_OK) {
    result->status = ScriptResult::Status::kOk;
    return true;
  }
  std::string why = std::string(method) + " answered " +
                    vesk::VeskSrpcErrorString(srpc_result);
  // The same error code can mean two things: with the connection broken no further call will get
  // through, otherwise the module merely turned this one down.
  if (browser_->broken()) {
    result->status = ScriptResult::Status::kBroken;
  } else {
    result->status = ScriptResult::Status::kRefused;
  }
  result->error = why;
  return false;
}

// Resets value and exception so that no part of a bad answer reaches the caller. When HasName has
// stored a flag of 1 as true and the exception then fails to decode, the value goes back to
// undefined.
void ScriptObjectClient::Malformed(const char* method, const std::string& what,
                                   ScriptResult* result) {
  result->status = ScriptResult::Status::kMalformed;
  result->error = std::string(method) + " answered " + what;
  result->value = ScriptValue::Undefined();
  result->exception = ScriptValue::Undefined();
  browser_->state().ReportFault(result->error);
}

// |what| names the part that failed, so a bad value from GetProperty reads "GetProperty answered a
// bad value: " and then the decoder's reason.
bool ScriptObjectClient::DecodeOutput(const char* method, const char* what,
                                      const char* bytes, uint32_t size,
                                      ScriptValue* value,
                                      ScriptResult* result) {
  std::string error;
  if (DecodeScriptValue(bytes, size, value, &error)) return true;
  Malformed(method, std::string("a bad ") + what + ": " + error, result);
  return false;
}

// The flag travels as an int32, and only 0 and 1 are accepted: 2 is reported as malformed rather
// than taken for true.
bool ScriptObjectClient::DecodeFlag(const char* method, int32_t flag,
                                    ScriptResult* result) {
  if (flag != 0 && flag != 1) {
    Malformed(method, "a success flag of " + std::to_string(flag), result);
    return false;
  }
  result->value = ScriptValue::Bool(flag == 1);
  return true;
}

// The limit applies to the arguments together, not to each one, since they share a single byte
// array in the call.
bool ScriptObjectClient::EncodeArguments(
    const std::vector<ScriptValue>& arguments, ScriptResult* result) {
  if (EncodeScriptValues(arguments, kVarBufferSize, &arguments_bytes_)) {
    return true;
  }
  result->error =
      "arguments of more than " + std::to_string(kVarBufferSize) + " bytes";
  return false;
}

bool ScriptObjectClient::DecodeException(const char* method,
                                         uint32_t exception_size,
                                         ScriptResult* result) {
  return DecodeOutput(method, "exception", exception_out_.data(),
                      exception_size, &result->exception, result);
}

void ScriptObjectClient::DecodeValueAndException(const char* method,
                                                 uint32_t value_size,
                                                 uint32_t exception_size,
                                                 ScriptResult* result) {
  // The exception is decoded only after a good value, so one answer reports at most one fault, the
  // first one found. If the exception is the bad part, Malformed drops the decoded value too.
  if (DecodeOutput(method, "value", value_out_.data(), value_size,
                   &result->value, result)) {
    DecodeException(method, exception_size, result);
  }
}

// Serves both yes-or-no queries, which differ only in the signature sent and in the |method| used
// for messages. The answer ends up in the result's value as a bool, next to any exception.
ScriptResult ScriptObjectClient::HasName(const char* method,
                                         const char* signature,
                                         const ScriptValue& name) {
  ScriptResult result;
  if (!EncodeInput(name, &name_bytes_, &result)) return result;
  int32_t flag = 0;
  // Goes in as the room in exception_out_ and comes back as the number of bytes the answer filled,
  // which is what gets decoded.
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      signature, 16u, object_bytes_, static_cast<uint32_t>(name_bytes_.size()),
      name_bytes_.data(), static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &flag, &exception_size,
      exception_out_.data());
  if (CheckAnswer(method, srpc, &result) && DecodeFlag(method, flag, &result)) {
    DecodeException(method, exception_size, &result);
  }
  return result;
}

ScriptResult ScriptObjectClient::HasProperty(const ScriptValue& name) {
  return HasName("HasProperty", ModuleSignature(vesk::kModuleRpcHasProperty),
                 name);
}

ScriptResult ScriptObjectClient::HasMethod(const ScriptValue& name) {
  return HasName("HasMethod", ModuleSignature(vesk::kModuleRpcHasMethod), name);
}

ScriptResult ScriptObjectClient::GetProperty(const ScriptValue& name) {
  ScriptResult result;
  if (!EncodeInput(name, &name_bytes_, &result)) return result;
  uint32_t value_size = kVarBufferSize;
  uint32_t exception_size = kVarBufferSize;
  // The arguments must keep the order of the signature, inputs before outputs, with each array
  // given as its size and then its data.
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcGetProperty), 16u, object_bytes_,
      static_cast<uint32_t>(name_bytes_.size()), name_bytes_.data(),
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &value_size, value_out_.data(),
      &exception_size, exception_out_.data());
  // After a failed call the buffers may still hold an earlier call's answer, so they are not
  // decoded.
  if (CheckAnswer("GetProperty", srpc, &result)) {
    DecodeValueAndException("GetProperty", value_size, exception_size, &result);
  }
  return result;
}

ScriptResult ScriptObjectClient::SetProperty(const ScriptValue& name,
                                             const ScriptValue& value) {
  ScriptResult result;
  // Name and value are sent in the same call and so need a buffer each. If either does not fit,
  // nothing is sent.
  if (!EncodeInput(name, &name_bytes_, &result) ||
      !EncodeInput(value, &value_bytes_, &result)) {
    return result;
  }
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcSetProperty), 16u, object_bytes_,
      static_cast<uint32_t>(name_bytes_.size()), name_bytes_.data(),
      static_cast<uint32_t>(value_bytes_.size()), value_bytes_.data(),
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &exception_size, exception_out_.data());
  if (CheckAnswer("SetProperty", srpc, &result)) {
    DecodeException("SetProperty", exception_size, &result);
  }
  return result;
}

// The answer has no success flag or value, only an exception, so an attempt the object objected to
// shows up through threw() alone.
ScriptResult ScriptObjectClient::RemoveProperty(const ScriptValue& name) {
  ScriptResult result;
  if (!EncodeInput(name, &name_bytes_, &result)) return result;
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcRemoveProperty), 16u, object_bytes_,
      static_cast<uint32_t>(name_bytes_.size()), name_bytes_.data(),
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &exception_size, exception_out_.data());
  if (CheckAnswer("RemoveProperty", srpc, &result)) {
    DecodeException("RemoveProperty", exception_size, &result);
  }
  return result;
}

// The method name goes through name_bytes_, the buffer property names use. The number of arguments
// is sent apart from their bytes: three arguments make a count of 3 and one array holding all
// three.
ScriptResult ScriptObjectClient::Call(
    const ScriptValue& method, const std::vector<ScriptValue>& arguments) {
  ScriptResult result;
  if (!EncodeInput(method, &name_bytes_, &result) ||
      !EncodeArguments(arguments, &result)) {
    return result;
  }
  uint32_t value_size = kVarBufferSize;
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcCall), 16u, object_bytes_,
      static_cast<uint32_t>(name_bytes_.size()), name_bytes_.data(),
      static_cast<int32_t>(arguments.size()),
      static_cast<uint32_t>(arguments_bytes_.size()), arguments_bytes_.data(),
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &value_size, value_out_.data(),
      &exception_size, exception_out_.data());
  if (CheckAnswer("Call", srpc, &result)) {
    DecodeValueAndException("Call", value_size, exception_size, &result);
  }
  return result;
}

// Like Call but without a name, as the object itself is what gets constructed from.
ScriptResult ScriptObjectClient::Construct(
    const std::vector<ScriptValue>& arguments) {
  ScriptResult result;
  if (!EncodeArguments(arguments, &result)) return result;
  uint32_t value_size = kVarBufferSize;
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcConstruct), 16u, object_bytes_,
      static_cast<int32_t>(arguments.size()),
      static_cast<uint32_t>(arguments_bytes_.size()), arguments_bytes_.data(),
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &value_size, value_out_.data(),
      &exception_size, exception_out_.data());
  if (CheckAnswer("Construct", srpc, &result)) {
    DecodeValueAndException("Construct", value_size, exception_size, &result);
  }
  return result;
}

// On success the result's value is the number of names and |names| holds them. |names| is emptied
// at the start and again when a later check fails, so a malformed answer never leaves a partial
// list.
ScriptResult ScriptObjectClient::GetAllPropertyNames(
    std::vector<ScriptValue>* names) {
  names->clear();
  ScriptResult result;
  int32_t count = 0;
  uint32_t names_size = kVarBufferSize;
  uint32_t exception_size = kVarBufferSize;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcGetAllPropertyNames), 16u, object_bytes_,
      static_cast<uint32_t>(exception_in_bytes_.size()),
      exception_in_bytes_.data(), &count, &names_size, names_out_.data(),
      &exception_size, exception_out_.data());
  if (!CheckAnswer("GetAllPropertyNames", srpc, &result)) return result;
  // The count must describe exactly the bytes sent: no names in no bytes,
  // or |count| elements filling the array.
  if (count < 0) {
    // Caught before the cast below, which would turn a count of -1 into 4294967295 elements.
    Malformed("GetAllPropertyNames",
              "a property count of " + std::to_string(count), &result);
    return result;
  }
  std::string error;
  if (count == 0
          ? names_size != 0
          : !DecodeScriptValues(names_out_.data(), names_size,
                                static_cast<uint32_t>(count), names, &error)) {
    names->clear();
    // With a count of 0 the decoder is not run and has left no reason, so one is made here: 12
    // bytes sent with a count of 0 give "12 bytes for no property".
    if (error.empty()) {
      error = std::to_string(names_size) + " bytes for no property";
    }
    Malformed("GetAllPropertyNames", "bad property names: " + error, &result);
    return result;
  }
  result.value = ScriptValue::Int32(count);
  // Malformed has already reset the result, but it does not know of the caller's list, which has
  // to be emptied here.
  if (!DecodeException("GetAllPropertyNames", exception_size, &result)) {
    names->clear();
  }
  return result;
}

// There are no outputs to decode, so the status set by CheckAnswer is the whole result. The client
// keeps no note of this call; making it the last one is up to the caller.
ScriptResult ScriptObjectClient::Deallocate() {
  ScriptResult result;
  vesk::VeskSrpcError srpc = browser_->CallModule(
      ModuleSignature(vesk::kModuleRpcDeallocate), 16u, object_bytes_);
  CheckAnswer("Deallocate", srpc, &result);
  return result;
}

}  // namespace vesk_host

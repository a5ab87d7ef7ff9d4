// A stand-in module for the web host's tests: its script object reaches
// page objects and misbehaves on request. It serves discovery,
// initialisation, shutdown, the instance calls the host makes (no 2D
// context), and Call on its instance object with:
//   "windowGet" [name]            GetProperty on the window; the value, or
//                                 the string "failed" when the request
//                                 failed
//   "callOn" [object, method, a]  Call of |method| on |object| with the
//                                 one argument |a|; the value or "failed"
//   "spin" []                     never answers
//   "exit" [status]               ends the process with |status|
//   "inputs" []                   the input events received so far (each
//                                 answered handled)
//   "print" [stream, text, times] writes |text| and a newline |times|
//                                 times (default once) to standard output
//                                 ("stdout") or error (else); true
//   "flood" [stream, count]       writes |count| lines "flood N" there;
//                                 true
// Any other name answers undefined.
#include <stdint.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/objects/script_value.h"
#include "host/testing/raw_test_module.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/browser_methods.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace {

using vesk::ArgVector;
using vesk::BrowserMethodSignature;
using vesk::ModuleMethodSignature;
using vesk::RpcRecord;
using vesk::SrpcClosure;
using vesk_host::ScriptValue;
using vesk_host::raw_test_module::AnswerCall;
using vesk_host::raw_test_module::AnswerInstanceObject;
using vesk_host::raw_test_module::Done;
using vesk_host::raw_test_module::Ignore;
using vesk_host::raw_test_module::InitializeModule;
using vesk_host::raw_test_module::PutVar;
using vesk_host::raw_test_module::ShutdownModule;

int32_t instance_id = 0;
int32_t inputs_received = 0;

std::string Encode(const ScriptValue& value) {
  std::string bytes;
  vesk_host::AppendScriptValue(value, &bytes);
  return bytes;
}

bool Decode(const char* bytes, uint32_t size, ScriptValue* value) {
  std::string error;
  return vesk_host::DecodeScriptValue(bytes, size, value, &error);
}

void DidCreate(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  instance_id = in[0]->value.i;
  out[0]->value.i = 1;
  Done(rpc, done);
}

void HandleInputEvent(RpcRecord* rpc, ArgVector, ArgVector out,
                      SrpcClosure* done) {
  ++inputs_received;
  out[0]->value.i = 1;
  Done(rpc, done);
}

void GetInstanceObject(RpcRecord* rpc, ArgVector, ArgVector out,
                       SrpcClosure* done) {
  AnswerInstanceObject(rpc, out, done, 7);
}

// GetProperty on the window; "failed" when the request fails.
ScriptValue WindowGet(vesk::SrpcChannel* channel, const ScriptValue& name) {
  char window_var[64];
  uint32_t window_size = sizeof(window_var);
  ScriptValue window;
  if (vesk::CallBySignature(
          channel,
          BrowserMethodSignature(vesk::kBrowserInstanceGetWindowObject),
          instance_id, &window_size, window_var) != vesk::SRPC_OK ||
      !Decode(window_var, window_size, &window)) {
    return ScriptValue::String("failed");
  }
  char ref[16];
  ppapi_wire::EncodeObjectRef(window.object, ref);
  std::string name_bytes = Encode(name);
  std::string exception_in = Encode(ScriptValue::Undefined());
  std::vector<char> value(65536), exception(65536);
  uint32_t value_size = 65536, exception_size = 65536;
  ScriptValue result;
  if (vesk::CallBySignature(
          channel, BrowserMethodSignature(vesk::kBrowserGetProperty), 16u, ref,
          static_cast<uint32_t>(name_bytes.size()), name_bytes.data(),
          static_cast<uint32_t>(exception_in.size()), exception_in.data(),
          &value_size, value.data(), &exception_size,
          exception.data()) != vesk::SRPC_OK ||
      !Decode(value.data(), value_size, &result)) {
    return ScriptValue::String("failed");
  }
  return result;
}

// Call of |method| on |object| with one argument; "failed" on failure.
ScriptValue CallOn(vesk::SrpcChannel* channel, const ScriptValue& object,
                   const ScriptValue& method, const ScriptValue& argument) {
  if (object.type != ScriptValue::Type::kObject) {
    return ScriptValue::String("failed");
  }
  char ref[16];
  ppapi_wire::EncodeObjectRef(object.object, ref);
  std::string name_bytes = Encode(method);
  std::string argument_bytes = Encode(argument);
  std::string exception_in = Encode(ScriptValue::Undefined());
  std::vector<char> value(65536), exception(65536);
  uint32_t value_size = 65536, exception_size = 65536;
  ScriptValue result;
  if (vesk::CallBySignature(
          channel, BrowserMethodSignature(vesk::kBrowserCall), 16u, ref,
          static_cast<uint32_t>(name_bytes.size()), name_bytes.data(), 1,
          static_cast<uint32_t>(argument_bytes.size()), argument_bytes.data(),
          static_cast<uint32_t>(exception_in.size()), exception_in.data(),
          &value_size, value.data(), &exception_size,
          exception.data()) != vesk::SRPC_OK ||
      !Decode(value.data(), value_size, &result)) {
    return ScriptValue::String("failed");
  }
  return result;
}

void Call(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  ScriptValue name;
  Decode(static_cast<const char*>(in[1]->data), in[1]->value.count, &name);
  std::vector<ScriptValue> arguments;
  std::string error;
  int32_t argc = in[2]->value.i;
  if (argc < 0 || argc > 8 ||
      !vesk_host::DecodeScriptValues(
          static_cast<const char*>(in[3]->data), in[3]->value.count,
          static_cast<uint32_t>(argc), &arguments, &error)) {
    arguments.clear();
  }
  ScriptValue value;
  if (name.string_value == "windowGet" && arguments.size() == 1) {
    value = WindowGet(rpc->channel, arguments[0]);
  } else if (name.string_value == "callOn" && arguments.size() == 3) {
    value = CallOn(rpc->channel, arguments[0], arguments[1], arguments[2]);
  } else if (name.string_value == "spin") {
    for (;;) pause();
  } else if (name.string_value == "inputs") {
    value = ScriptValue::Int32(inputs_received);
  } else if (name.string_value == "exit" && arguments.size() == 1) {
    _exit(arguments[0].int_value);
  } else if ((name.string_value == "print" && arguments.size() >= 2 &&
              arguments.size() <= 3) ||
             (name.string_value == "flood" && arguments.size() == 2)) {
    const int desc = arguments[0].string_value == "stdout" ? 1 : 2;
    std::string text;
    if (name.string_value == "print") {
      const int32_t times = arguments.size() == 3 ? arguments[2].int_value : 1;
      for (int32_t i = 0; i < times && i < 64; ++i) {
        text += arguments[1].string_value + "\n";
      }
    } else {
      for (int32_t i = 0; i < arguments[1].int_value; ++i) {
        text += "flood " + std::to_string(i) + "\n";
      }
    }
    size_t done = 0;
    while (done < text.size()) {
      ssize_t wrote = write(desc, text.data() + done, text.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    value = ScriptValue::Bool(done == text.size());
  }
  AnswerCall(rpc, out, done, value);
}

const vesk::HandlerEntry kMethods[] = {
    {ModuleMethodSignature(vesk::kModuleRpcInitializeModule), InitializeModule},
    {ModuleMethodSignature(vesk::kModuleRpcShutdownModule), ShutdownModule},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidCreate), DidCreate},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidDestroy), Ignore},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidChangeView), Ignore},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceHandleInputEvent),
     HandleInputEvent},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceGetInstanceObject),
     GetInstanceObject},
    {ModuleMethodSignature(vesk::kModuleRpcCall), Call},
    {nullptr, nullptr},
};

}  // namespace

int main() {
  vesk::VeskSrpcModuleInit();
  return vesk::AcceptAndServe(kMethods) ? 0 : 1;
}

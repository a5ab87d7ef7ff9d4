// Tests of the host's script calls on module objects against a scripted
// fake module: well-formed answers come back as values and exceptions,
// anything malformed is refused and recorded as a module fault, and a
// module that fails or dies is reported as such.
#include "host/browser/script_object_client.h"

#include <doctest/doctest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/browser/browser_host.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/srpc.h"

namespace vesk_host {
namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;

std::string Var(const ScriptValue& value) {
  std::string bytes;
  REQUIRE(AppendScriptValue(value, &bytes));
  return bytes;
}

// What the fake module answers, and what it was sent.
struct Script {
  vesk::VeskSrpcError result = vesk::SRPC_OK;
  int32_t flag = 1;       // success flag or property count
  std::string value;      // value output (or the property names)
  std::string exception;  // exception output
  int calls = 0;
  int32_t last_argc = -1;
  std::string last_argv;
  std::string last_object;
};

Script* ScriptOf(RpcRecord* rpc) {
  return static_cast<Script*>(rpc->channel->server_instance_data);
}

void Put(vesk::SrpcArg* out, const std::string& bytes) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  if (size > out->value.count) size = out->value.count;
  if (size > 0) std::memcpy(out->data, bytes.data(), size);
  out->value.count = size;
}

void Answer(RpcRecord* rpc, ArgVector in, SrpcClosure* done) {
  Script* script = ScriptOf(rpc);
  ++script->calls;
  script->last_object.assign(static_cast<const char*>(in[0]->data),
                             in[0]->value.count);
  rpc->result = script->result;
  done->Run(done);
}

void FakeHasMethod(RpcRecord* rpc, ArgVector in, ArgVector out,
                   SrpcClosure* done) {
  out[0]->value.i = ScriptOf(rpc)->flag;
  Put(out[1], ScriptOf(rpc)->exception);
  Answer(rpc, in, done);
}

void FakeCall(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  Script* script = ScriptOf(rpc);
  script->last_argc = in[2]->value.i;
  script->last_argv.assign(static_cast<const char*>(in[3]->data),
                           in[3]->value.count);
  Put(out[0], script->value);
  Put(out[1], script->exception);
  Answer(rpc, in, done);
}

void FakeGetAllPropertyNames(RpcRecord* rpc, ArgVector in, ArgVector out,
                             SrpcClosure* done) {
  out[0]->value.i = ScriptOf(rpc)->flag;
  Put(out[1], ScriptOf(rpc)->value);
  Put(out[2], ScriptOf(rpc)->exception);
  Answer(rpc, in, done);
}

const vesk::HandlerEntry kFakeModuleMethods[] = {
    {"HasMethod:CCC:iC", FakeHasMethod},
    {"Call:CCiCC:CC", FakeCall},
    {"GetAllPropertyNames:CC:iCC", FakeGetAllPropertyNames},
    {nullptr, nullptr},
};

BrowserHostOptions QuietOptions() {
  BrowserHostOptions options;
  options.report_faults_on_stderr = false;
  return options;
}

// A BrowserHost connected to the fake module, which a thread serves.
class FakeModuleHost {
 public:
  FakeModuleHost() : host_(QuietOptions()) {
    int pair[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    host_desc_ = pair[0];
    module_desc_ = pair[1];
    server_ = std::thread([this] {
      vesk::RunServerLoop(module_desc_, kFakeModuleMethods, &script_);
    });
    std::string error;
    REQUIRE(host_.Connect(host_desc_, &error));
  }
  ~FakeModuleHost() {
    shutdown(host_desc_, SHUT_RDWR);
    shutdown(module_desc_, SHUT_RDWR);
    server_.join();
    close(host_desc_);
    close(module_desc_);
  }
  // The module "dies": its end of the connection goes away.
  void Die() { shutdown(module_desc_, SHUT_RDWR); }

  BrowserHost& host() { return host_; }
  Script& script() { return script_; }

 private:
  Script script_;
  BrowserHost host_;
  int host_desc_ = -1;
  int module_desc_ = -1;
  std::thread server_;
};

const ObjectRef kObject{0x1234, 77};

TEST_CASE("answers come back as values and exceptions") {
  FakeModuleHost module;
  ScriptObjectClient object(&module.host(), kObject);
  module.script().value = Var(ScriptValue::Double(1.0));
  module.script().exception = Var(ScriptValue::Undefined());
  ScriptResult result =
      object.Call(ScriptValue::String("paint"),
                  {ScriptValue::Double(1.5), ScriptValue::Int32(2),
                   ScriptValue::Bool(true)});
  CAPTURE(result.Describe());
  REQUIRE(result.ok());
  CHECK_FALSE(result.threw());
  CHECK(result.value == ScriptValue::Double(1.0));
  // The request named the object and carried the arguments as encoded.
  char ref[16];
  ppapi_wire::EncodeObjectRef(kObject, ref);
  CHECK(module.script().last_object == std::string(ref, 16));
  CHECK(module.script().last_argc == 3);
  CHECK(module.script().last_argv == Var(ScriptValue::Double(1.5)) +
                                         Var(ScriptValue::Int32(2)) +
                                         Var(ScriptValue::Bool(true)));

  // No arguments: an empty array.
  CHECK(object.Call(ScriptValue::String("f"), {}).ok());
  CHECK(module.script().last_argc == 0);
  CHECK(module.script().last_argv.empty());

  module.script().exception = Var(ScriptValue::String("bad"));
  result = object.Call(ScriptValue::String("f"), {});
  CHECK(result.threw());
  CHECK(result.exception == ScriptValue::String("bad"));

  module.script().flag = 0;
  module.script().exception = Var(ScriptValue::Undefined());
  result = object.HasMethod(ScriptValue::String("f"));
  CHECK(result.ok());
  CHECK(result.value == ScriptValue::Bool(false));

  module.script().flag = 2;
  module.script().value =
      Var(ScriptValue::String("a")) + Var(ScriptValue::String("bc"));
  std::vector<ScriptValue> names;
  result = object.GetAllPropertyNames(&names);
  CHECK(result.ok());
  REQUIRE(names.size() == 2);
  CHECK(names[1] == ScriptValue::String("bc"));
  CHECK(module.host().state().faults().empty());
}

TEST_CASE("malformed answers are refused and recorded as faults") {
  FakeModuleHost module;
  ScriptObjectClient object(&module.host(), kObject);
  const std::string undefined = Var(ScriptValue::Undefined());
  struct Case {
    const char* what;
    int method;  // 0 Call, 1 HasMethod, 2 GetAllPropertyNames
    int32_t flag;
    std::string value;
    std::string exception;
  };
  const Case kCases[] = {
      {"value of unknown type", 0, 1, std::string("\x09\0\0\0\0\0\0\0", 8),
       undefined},
      {"no value", 0, 1, "", undefined},
      {"two values", 0, 1, undefined + undefined, undefined},
      {"exception cut short", 0, 1, undefined, undefined.substr(0, 6)},
      {"success flag 2", 1, 2, "", undefined},
      {"success flag -1", 1, -1, "", undefined},
      {"negative property count", 2, -1, "", undefined},
      {"names missing", 2, 3, undefined, undefined},
      {"bytes for no names", 2, 0, undefined, undefined},
      {"a count no array could hold", 2, 0x7FFFFFFF, undefined, undefined},
  };
  size_t faults = 0;
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    module.script().flag = c.flag;
    module.script().value = c.value;
    module.script().exception = c.exception;
    std::vector<ScriptValue> names = {ScriptValue::Null()};
    ScriptResult result;
    if (c.method == 0) {
      result = object.Call(ScriptValue::String("f"), {});
    } else if (c.method == 1) {
      result = object.HasMethod(ScriptValue::String("f"));
    } else {
      result = object.GetAllPropertyNames(&names);
      CHECK(names.empty());
    }
    CHECK(result.status == ScriptResult::Status::kMalformed);
    CHECK_FALSE(result.error.empty());
    CHECK(module.host().state().faults().size() == ++faults);
    CHECK_FALSE(module.host().broken());
  }
}

TEST_CASE("refusals, oversized arguments and a dead module are told apart") {
  FakeModuleHost module;
  ScriptObjectClient object(&module.host(), kObject);
  module.script().value = Var(ScriptValue::Undefined());
  module.script().exception = Var(ScriptValue::Undefined());

  module.script().result = vesk::SRPC_APP_ERROR;
  ScriptResult refused = object.Call(ScriptValue::String("f"), {});
  CHECK(refused.status == ScriptResult::Status::kRefused);
  CHECK(refused.srpc_result == vesk::SRPC_APP_ERROR);
  module.script().result = vesk::SRPC_OK;

  // Arguments past the var limit are not sent at all.
  int calls = module.script().calls;
  std::vector<ScriptValue> big(2, ScriptValue::String(std::string(40000, 'a')));
  CHECK(object.Call(ScriptValue::String("f"), big).status ==
        ScriptResult::Status::kNotSent);
  CHECK(object.Call(ScriptValue::String(std::string(70000, 'n')), {}).status ==
        ScriptResult::Status::kNotSent);
  CHECK(module.script().calls == calls);
  CHECK(object.Call(ScriptValue::String("f"), {}).ok());

  module.Die();
  ScriptResult dead = object.Call(ScriptValue::String("f"), {});
  CHECK(dead.status == ScriptResult::Status::kBroken);
  CHECK(module.host().broken());
  // Nothing more is sent once the connection is broken.
  CHECK(object.HasMethod(ScriptValue::String("f")).status ==
        ScriptResult::Status::kBroken);
}

}  // namespace
}  // namespace vesk_host

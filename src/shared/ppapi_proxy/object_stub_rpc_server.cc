// Handlers of the browser's object requests on the module's own objects.
//
// Reference counts stay balanced here: every var decoded from the request
// comes with a reference that the handler gives back when it ends, and so do
// the result and exception vars the object's class hands back (a module
// object that crosses to the browser is kept alive by the encoder, so giving
// back our reference never ends an object the browser can still name).
#include "src/shared/ppapi_proxy/object_stub_rpc_server.h"

#include <cstring>
#include <memory>
#include <new>

#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

// Owns one reference on a var and gives it back at the end of the handler.
class ScopedVar {
 public:
  ScopedVar() : var_(PP_MakeUndefined()) {}
  ScopedVar(const ScopedVar&) = delete;
  ScopedVar& operator=(const ScopedVar&) = delete;
  ~ScopedVar() { ReleaseVars(&var_, 1); }
  PP_Var* slot() { return &var_; }
  const PP_Var& get() const { return var_; }

 private:
  PP_Var var_;
};

// Owns the references of a decoded argument array.
class ScopedVarArray {
 public:
  ScopedVarArray() = default;
  ScopedVarArray(const ScopedVarArray&) = delete;
  ScopedVarArray& operator=(const ScopedVarArray&) = delete;
  ~ScopedVarArray() { ReleaseVars(vars_.get(), count_); }
  // Room for |count| vars, all undefined; false when memory runs out.
  bool Allocate(uint32_t count) {
    vars_.reset(new (std::nothrow) PP_Var[count == 0 ? 1 : count]);
    if (vars_ == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) vars_[i] = PP_MakeUndefined();
    return true;
  }
  // After a successful decode the array holds |count| references.
  void Adopt(uint32_t count) { count_ = count; }
  PP_Var* get() { return vars_.get(); }
  uint32_t count() const { return count_; }

 private:
  std::unique_ptr<PP_Var[]> vars_;
  uint32_t count_ = 0;
};

bool SameVar(const PP_Var& a, const PP_Var& b) {
  return std::memcmp(&a.type, &b.type, sizeof(a.type)) == 0 &&
         a.value.as_id == b.value.as_id;
}

// The exception slot handed to the object's class. It starts as the
// decoded exception; the class may replace it with a var of its own, whose
// reference then belongs to us as well.
class ExceptionSlot {
 public:
  ExceptionSlot() : received_(PP_MakeUndefined()), current_(received_) {}
  ExceptionSlot(const ExceptionSlot&) = delete;
  ExceptionSlot& operator=(const ExceptionSlot&) = delete;
  ~ExceptionSlot() {
    ReleaseVars(&received_, 1);
    if (!SameVar(received_, current_)) ReleaseVars(&current_, 1);
  }
  bool Decode(vesk::SrpcChannel* channel, uint32_t byte_count,
              const char* bytes) {
    if (!DecodeVars(channel, bytes, byte_count, 1, &received_)) return false;
    current_ = received_;
    return true;
  }
  PP_Var* get() { return &current_; }

 private:
  PP_Var received_;
  PP_Var current_;
};

// Checks the 16-byte ObjectRef for its length and this process's id.
bool CheckRef(uint32_t byte_count, const char* bytes, ObjectRef* ref) {
  if (!ppapi_wire::DecodeObjectRef(bytes, byte_count, ref)) return false;
  if (ref->pid != ModuleProcessId()) {
    ProxyTrace("WHOA! PIDS DON'T MATCH\n");
    return false;
  }
  return true;
}

// Holds a reference on the target object for the duration of the request,
// so that the object cannot end while its class is still running.
class Target {
 public:
  Target() : var_(PP_MakeUndefined()) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    if (held_) PluginVar::GetInterface()->Release(var_);
  }

  // Checks the ObjectRef and that it names a live object record of this
  // module. Ids are never used as addresses before that.
  bool Take(uint32_t byte_count, const char* bytes) {
    ObjectRef ref;
    if (!CheckRef(byte_count, bytes, &ref)) return false;
    if (FindLiveObjectRecord(ref.object_id) == nullptr) return false;
    var_.type = PP_VARTYPE_OBJECT;
    var_.value.as_id = static_cast<int64_t>(ref.object_id);
    PluginVar::GetInterface()->AddRef(var_);
    held_ = true;
    return true;
  }

  PP_Var var() const { return var_; }

 private:
  PP_Var var_;
  bool held_ = false;
};

// The frame every object request shares: the entry trace line, the result
// that stays SRPC_APP_ERROR until the answer is encoded, the target and the
// exception slot, and the closure, which runs once when the handler returns
// by any path, after every var the handler holds has been given back.
class ObjectRequest {
 public:
  ObjectRequest(const char* operation, vesk::RpcRecord* rpc,
                vesk::SrpcClosure* done)
      : runner_(done), rpc_(rpc) {
    ProxyTrace("ObjectStubRpcServer::%s\n", operation);
    rpc_->result = vesk::SRPC_APP_ERROR;
  }
  ObjectRequest(const ObjectRequest&) = delete;
  ObjectRequest& operator=(const ObjectRequest&) = delete;

  bool TakeTarget(uint32_t byte_count, const char* bytes) {
    return target_.Take(byte_count, bytes);
  }
  bool DecodeVar(uint32_t byte_count, const char* bytes, ScopedVar* var) {
    return DecodeVars(rpc_->channel, bytes, byte_count, 1, var->slot());
  }
  bool DecodeException(uint32_t byte_count, const char* bytes) {
    return exception_.Decode(rpc_->channel, byte_count, bytes);
  }
  // Decodes the argument array of Call and Construct. The count comes from
  // the browser: it must be non-negative and the bytes must be able to hold
  // that many elements (each at least 8 bytes) before anything is allocated.
  bool DecodeArguments(int32_t argc, uint32_t argv_bytes, const char* argv,
                       ScopedVarArray* args) {
    if (argc < 0) return false;
    const uint32_t count = static_cast<uint32_t>(argc);
    if (count > argv_bytes / ppapi_wire::kWireMinElementSize) return false;
    if (!args->Allocate(count) ||
        !DecodeVars(rpc_->channel, argv, argv_bytes, count, args->get())) {
      return false;
    }
    args->Adopt(count);
    return true;
  }

  PP_Var target() const { return target_.var(); }
  PP_Var* exception() { return exception_.get(); }

  // Encodes the exception into its output array and answers SRPC_OK; false
  // (the request fails) when it does not fit.
  bool Answer(uint32_t* exception_bytes, char* exception) {
    if (!EncodeOneVar(*exception_.get(), exception, exception_bytes)) {
      return false;
    }
    rpc_->result = vesk::SRPC_OK;
    return true;
  }
  // Encodes the value, then the exception, and answers SRPC_OK.
  bool Answer(const ScopedVar& value, uint32_t* value_bytes, char* value_out,
              uint32_t* exception_bytes, char* exception) {
    return EncodeOneVar(value.get(), value_out, value_bytes) &&
           Answer(exception_bytes, exception);
  }

 private:
  ClosureRunner runner_;  // first member: runs after the others are gone
  vesk::RpcRecord* rpc_;
  Target target_;
  ExceptionSlot exception_;
};

const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

// HasProperty and HasMethod: the same request asking a different question.
using VarQuery = bool (*)(PP_Var object, PP_Var name, PP_Var* exception);

void ServeQuery(const char* operation, VarQuery query, vesk::RpcRecord* rpc,
                vesk::SrpcClosure* done, uint32_t capability_bytes,
                const char* capability, uint32_t name_bytes, const char* name,
                uint32_t exception_in_bytes, const char* exception_in,
                int32_t* success, uint32_t* exception_bytes, char* exception) {
  ObjectRequest request(operation, rpc, done);
  ScopedVar name_var;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeVar(name_bytes, name, &name_var) ||
      !request.DecodeException(exception_in_bytes, exception_in)) {
    return;
  }
  const bool answer =
      query(request.target(), name_var.get(), request.exception());
  if (request.Answer(exception_bytes, exception)) *success = answer ? 1 : 0;
}

}  // namespace

void ObjectStubRpcServer::HasProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, int32_t* success,
    uint32_t* exception_bytes, char* exception) {
  ServeQuery("HasProperty", Vars()->HasProperty, rpc, done, capability_bytes,
             capability, name_bytes, name, exception_in_bytes, exception_in,
             success, exception_bytes, exception);
}

void ObjectStubRpcServer::HasMethod(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, int32_t* success,
    uint32_t* exception_bytes, char* exception) {
  ServeQuery("HasMethod", Vars()->HasMethod, rpc, done, capability_bytes,
             capability, name_bytes, name, exception_in_bytes, exception_in,
             success, exception_bytes, exception);
}

void ObjectStubRpcServer::GetProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* value_bytes,
    char* value, uint32_t* exception_bytes, char* exception) {
  ObjectRequest request("GetProperty", rpc, done);
  ScopedVar name_var;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeVar(name_bytes, name, &name_var) ||
      !request.DecodeException(exception_in_bytes, exception_in)) {
    return;
  }
  ScopedVar result;
  *result.slot() = Vars()->GetProperty(request.target(), name_var.get(),
                                       request.exception());
  request.Answer(result, value_bytes, value, exception_bytes, exception);
}

void ObjectStubRpcServer::GetAllPropertyNames(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t exception_in_bytes, char* exception_in,
    int32_t* property_count, uint32_t* properties_bytes, char* /*properties*/,
    uint32_t* exception_bytes, char* exception) {
  ObjectRequest request("GetAllPropertyNames", rpc, done);
  // Enumeration is not offered: the answer is no properties, and no byte of
  // the properties array goes out unwritten.
  *property_count = 0;
  *properties_bytes = 0;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeException(exception_in_bytes, exception_in)) {
    return;
  }
  request.Answer(exception_bytes, exception);
}

void ObjectStubRpcServer::SetProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name, uint32_t value_bytes,
    char* value, uint32_t exception_in_bytes, char* exception_in,
    uint32_t* exception_bytes, char* exception) {
  ObjectRequest request("SetProperty", rpc, done);
  ScopedVar name_var, value_var;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeVar(name_bytes, name, &name_var) ||
      !request.DecodeVar(value_bytes, value, &value_var) ||
      !request.DecodeException(exception_in_bytes, exception_in)) {
    return;
  }
  Vars()->SetProperty(request.target(), name_var.get(), value_var.get(),
                      request.exception());
  request.Answer(exception_bytes, exception);
}

void ObjectStubRpcServer::RemoveProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* exception_bytes,
    char* exception) {
  ObjectRequest request("RemoveProperty", rpc, done);
  ScopedVar name_var;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeVar(name_bytes, name, &name_var) ||
      !request.DecodeException(exception_in_bytes, exception_in)) {
    return;
  }
  Vars()->RemoveProperty(request.target(), name_var.get(), request.exception());
  request.Answer(exception_bytes, exception);
}

void ObjectStubRpcServer::Call(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                               uint32_t capability_bytes, char* capability,
                               uint32_t name_bytes, char* name, int32_t argc,
                               uint32_t argv_bytes, char* argv,
                               uint32_t exception_in_bytes, char* exception_in,
                               uint32_t* result_bytes, char* result,
                               uint32_t* exception_bytes, char* exception) {
  ObjectRequest request("Call", rpc, done);
  ScopedVar name_var;
  ScopedVarArray args;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeException(exception_in_bytes, exception_in) ||
      !request.DecodeVar(name_bytes, name, &name_var) ||
      !request.DecodeArguments(argc, argv_bytes, argv, &args)) {
    return;
  }
  ScopedVar value;
  *value.slot() = Vars()->Call(request.target(), name_var.get(), args.count(),
                               args.get(), request.exception());
  request.Answer(value, result_bytes, result, exception_bytes, exception);
}

void ObjectStubRpcServer::Construct(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, int32_t argc, uint32_t argv_bytes, char* argv,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* result_bytes,
    char* result, uint32_t* exception_bytes, char* exception) {
  ObjectRequest request("Construct", rpc, done);
  ScopedVarArray args;
  if (!request.TakeTarget(capability_bytes, capability) ||
      !request.DecodeException(exception_in_bytes, exception_in) ||
      !request.DecodeArguments(argc, argv_bytes, argv, &args)) {
    return;
  }
  ScopedVar value;
  *value.slot() = Vars()->Construct(request.target(), args.count(), args.get(),
                                    request.exception());
  request.Answer(value, result_bytes, result, exception_bytes, exception);
}

void ObjectStubRpcServer::Deallocate(vesk::RpcRecord* rpc,
                                     vesk::SrpcClosure* done,
                                     uint32_t capability_bytes,
                                     char* capability) {
  ObjectRequest request("Deallocate", rpc, done);
  ObjectRef ref;
  if (!CheckRef(capability_bytes, capability, &ref)) return;
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

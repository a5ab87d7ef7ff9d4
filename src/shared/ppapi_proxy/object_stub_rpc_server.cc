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
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

// Runs |done| once, when the handler returns by any path.
class ClosureRunner {
 public:
  explicit ClosureRunner(vesk::SrpcClosure* done) : done_(done) {}
  ClosureRunner(const ClosureRunner&) = delete;
  ClosureRunner& operator=(const ClosureRunner&) = delete;
  ~ClosureRunner() { done_->Run(done_); }

 private:
  vesk::SrpcClosure* done_;
};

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
  bool Decode(vesk::RpcRecord* rpc, uint32_t byte_count, const char* bytes) {
    if (!DecodeVars(rpc->channel, bytes, byte_count, 1, &received_)) {
      return false;
    }
    current_ = received_;
    return true;
  }
  PP_Var* get() { return &current_; }

 private:
  PP_Var received_;
  PP_Var current_;
};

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

  // Checks the 16-byte ObjectRef: this process's, and naming a live object
  // record of this module. Ids are never used as addresses before that.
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

  // The length and process checks alone.
  static bool CheckRef(uint32_t byte_count, const char* bytes, ObjectRef* ref) {
    if (!ppapi_wire::DecodeObjectRef(bytes, byte_count, ref)) return false;
    if (ref->pid != ModuleProcessId()) {
      ProxyTrace("WHOA! PIDS DON'T MATCH\n");
      return false;
    }
    return true;
  }

  PP_Var var() const { return var_; }

 private:
  PP_Var var_;
  bool held_ = false;
};

// Decodes the argument array of Call and Construct. The count comes from
// the browser: it must be non-negative and the bytes must be able to hold
// that many elements (each at least 8 bytes) before anything is allocated.
bool DecodeArguments(vesk::RpcRecord* rpc, int32_t argc, uint32_t argv_bytes,
                     const char* argv, ScopedVarArray* args) {
  if (argc < 0) return false;
  const uint32_t count = static_cast<uint32_t>(argc);
  if (count > argv_bytes / ppapi_wire::kWireMinElementSize) return false;
  if (!args->Allocate(count)) return false;
  if (!DecodeVars(rpc->channel, argv, argv_bytes, count, args->get())) {
    return false;
  }
  args->Adopt(count);
  return true;
}

const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

}  // namespace

void ObjectStubRpcServer::HasProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, int32_t* success,
    uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::HasProperty\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ScopedVar name_var;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in)) {
    return;
  }
  const bool answer =
      Vars()->HasProperty(target.var(), name_var.get(), exception_slot.get());
  if (!EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  *success = answer ? 1 : 0;
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::HasMethod(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, int32_t* success,
    uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::HasMethod\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ScopedVar name_var;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in)) {
    return;
  }
  const bool answer =
      Vars()->HasMethod(target.var(), name_var.get(), exception_slot.get());
  if (!EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  *success = answer ? 1 : 0;
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::GetProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* value_bytes,
    char* value, uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::GetProperty\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ScopedVar name_var;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in)) {
    return;
  }
  ScopedVar result;
  *result.slot() =
      Vars()->GetProperty(target.var(), name_var.get(), exception_slot.get());
  if (!EncodeOneVar(result.get(), value, value_bytes) ||
      !EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::GetAllPropertyNames(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t exception_in_bytes, char* exception_in,
    int32_t* property_count, uint32_t* properties_bytes, char* /*properties*/,
    uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::GetAllPropertyNames\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  // Enumeration is not offered: the answer is no properties, and no byte of
  // the properties array goes out unwritten.
  *property_count = 0;
  *properties_bytes = 0;
  Target target;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in) ||
      !EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::SetProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name, uint32_t value_bytes,
    char* value, uint32_t exception_in_bytes, char* exception_in,
    uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::SetProperty\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ScopedVar name_var, value_var;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !DecodeVars(rpc->channel, value, value_bytes, 1, value_var.slot()) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in)) {
    return;
  }
  Vars()->SetProperty(target.var(), name_var.get(), value_var.get(),
                      exception_slot.get());
  if (!EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::RemoveProperty(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, uint32_t name_bytes, char* name,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* exception_bytes,
    char* exception) {
  ProxyTrace("ObjectStubRpcServer::RemoveProperty\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ScopedVar name_var;
  ExceptionSlot exception_slot;
  if (!target.Take(capability_bytes, capability) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in)) {
    return;
  }
  Vars()->RemoveProperty(target.var(), name_var.get(), exception_slot.get());
  if (!EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::Call(vesk::RpcRecord* rpc, vesk::SrpcClosure* done,
                               uint32_t capability_bytes, char* capability,
                               uint32_t name_bytes, char* name, int32_t argc,
                               uint32_t argv_bytes, char* argv,
                               uint32_t exception_in_bytes, char* exception_in,
                               uint32_t* result_bytes, char* result,
                               uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::Call\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ExceptionSlot exception_slot;
  ScopedVar name_var;
  ScopedVarArray args;
  if (!target.Take(capability_bytes, capability) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in) ||
      !DecodeVars(rpc->channel, name, name_bytes, 1, name_var.slot()) ||
      !DecodeArguments(rpc, argc, argv_bytes, argv, &args)) {
    return;
  }
  ScopedVar value;
  *value.slot() =
      Vars()->Call(target.var(), name_var.get(), static_cast<uint32_t>(argc),
                   args.get(), exception_slot.get());
  if (!EncodeOneVar(value.get(), result, result_bytes) ||
      !EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::Construct(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, uint32_t capability_bytes,
    char* capability, int32_t argc, uint32_t argv_bytes, char* argv,
    uint32_t exception_in_bytes, char* exception_in, uint32_t* result_bytes,
    char* result, uint32_t* exception_bytes, char* exception) {
  ProxyTrace("ObjectStubRpcServer::Construct\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  Target target;
  ExceptionSlot exception_slot;
  ScopedVarArray args;
  if (!target.Take(capability_bytes, capability) ||
      !exception_slot.Decode(rpc, exception_in_bytes, exception_in) ||
      !DecodeArguments(rpc, argc, argv_bytes, argv, &args)) {
    return;
  }
  ScopedVar value;
  *value.slot() = Vars()->Construct(target.var(), static_cast<uint32_t>(argc),
                                    args.get(), exception_slot.get());
  if (!EncodeOneVar(value.get(), result, result_bytes) ||
      !EncodeOneVar(*exception_slot.get(), exception, exception_bytes)) {
    return;
  }
  rpc->result = vesk::SRPC_OK;
}

void ObjectStubRpcServer::Deallocate(vesk::RpcRecord* rpc,
                                     vesk::SrpcClosure* done,
                                     uint32_t capability_bytes,
                                     char* capability) {
  ProxyTrace("ObjectStubRpcServer::Deallocate\n");
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  ObjectRef ref;
  if (!Target::CheckRef(capability_bytes, capability, &ref)) return;
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

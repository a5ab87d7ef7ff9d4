// Browser-object proxies: the proxy table, the proxy class, and the object
// RPCs that each proxy operation sends to the browser.
#include "src/shared/ppapi_proxy/object_proxy.h"

#include <map>
#include <memory>
#include <new>
#include <utility>

#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

using vesk::ObjectStubRpcClient;

// Keyed by pid, then object_id. Entries are never removed, so a var handed
// out for a browser object stays valid for the life of the process.
using ProxyTable = std::map<std::pair<int64_t, uint64_t>, PP_Var*>;

ProxyTable& Table() {
  static ProxyTable* table = new ProxyTable;  // never destroyed
  return *table;
}

// One encoded var array sent as an RPC input.
struct EncodedInput {
  std::unique_ptr<char[]> bytes;
  uint32_t size = 0;
};

// Encodes |count| vars within kVarBufferSize. Count 0 is an empty array.
bool Encode(const PP_Var* vars, uint32_t count, EncodedInput* input) {
  uint32_t size = kVarBufferSize;
  input->bytes.reset(EncodeVarsToNewBuffer(vars, count, &size));
  if (input->bytes == nullptr && count != 0) return false;
  input->size = size;
  return true;
}

// One var output of an RPC: a buffer of kVarBufferSize bytes and the count,
// the capacity before the call and what arrived after it.
struct VarOutput {
  std::unique_ptr<char[]> bytes{new (std::nothrow) char[kVarBufferSize]};
  uint32_t size = kVarBufferSize;
  bool ok() const { return bytes != nullptr; }
};

// Decodes the browser's exception over |*exception| when the caller gave
// one; a failed decode leaves it as it was.
void TakeException(vesk::SrpcChannel* channel, const VarOutput& output,
                   PP_Var* exception) {
  if (exception == nullptr) return;
  PP_Var decoded = PP_MakeUndefined();
  if (DecodeVars(channel, output.bytes.get(), output.size, 1, &decoded)) {
    *exception = decoded;
  }
}

// The argument count travels as a signed 32-bit number.
constexpr uint32_t kMaxArgc = 0x7FFFFFFFu;

// What every object RPC starts and ends with: the target's ObjectRef bytes,
// the caller's exception sent as an input, and a receive buffer for the
// browser's exception.
struct ObjectRpc {
  explicit ObjectRpc(const ObjectRef& object_ref) {
    ppapi_wire::EncodeObjectRef(object_ref, ref);
  }
  // Encodes the exception to send; false when it cannot be encoded or the
  // receive buffer could not be had.
  bool Prepare(const PP_Var& exception) {
    return Encode(&exception, 1, &exception_in) && exception_out.ok();
  }

  char ref[ppapi_wire::kObjectRefSize];
  EncodedInput exception_in;
  VarOutput exception_out;
};

// The answer of a value-returning RPC: the decoded value and, only when it
// decoded, the browser's exception. On a failed decode the result is what
// the decoder left (undefined) and |*exception| stays untouched.
PP_Var TakeValue(vesk::SrpcChannel* channel, const VarOutput& value_out,
                 const ObjectRpc& rpc, PP_Var* exception) {
  PP_Var result = PP_MakeUndefined();
  if (DecodeVars(channel, value_out.bytes.get(), value_out.size, 1, &result)) {
    TakeException(channel, rpc.exception_out, exception);
  }
  return result;
}

// HasProperty and HasMethod: the same RPC shape asking a different question.
using QueryRpc = decltype(&ObjectStubRpcClient::HasProperty);

bool Query(QueryRpc send, const ObjectRef& object_ref,
           vesk::SrpcChannel* channel, PP_Var name, PP_Var* exception) {
  EncodedInput name_in;
  ObjectRpc rpc(object_ref);
  int32_t success = 0;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !rpc.Prepare(*exception) ||
      send(channel, sizeof(rpc.ref), rpc.ref, name_in.size, name_in.bytes.get(),
           rpc.exception_in.size, rpc.exception_in.bytes.get(), &success,
           &rpc.exception_out.size,
           rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return false;
  }
  TakeException(channel, rpc.exception_out, exception);
  return success != 0;
}

Object* AsObject(void* object) { return static_cast<Object*>(object); }

bool ClassHasProperty(void* object, PP_Var name, PP_Var* exception) {
  return AsObject(object)->HasProperty(name, exception);
}
bool ClassHasMethod(void* object, PP_Var name, PP_Var* exception) {
  return AsObject(object)->HasMethod(name, exception);
}
PP_Var ClassGetProperty(void* object, PP_Var name, PP_Var* exception) {
  return AsObject(object)->GetProperty(name, exception);
}
void ClassGetAllPropertyNames(void* object, uint32_t* property_count,
                              PP_Var** properties, PP_Var* exception) {
  AsObject(object)->GetAllPropertyNames(property_count, properties, exception);
}
void ClassSetProperty(void* object, PP_Var name, PP_Var value,
                      PP_Var* exception) {
  AsObject(object)->SetProperty(name, value, exception);
}
void ClassRemoveProperty(void* object, PP_Var name, PP_Var* exception) {
  AsObject(object)->RemoveProperty(name, exception);
}
PP_Var ClassCall(void* object, PP_Var method_name, uint32_t argc, PP_Var* argv,
                 PP_Var* exception) {
  return AsObject(object)->Call(method_name, argc, argv, exception);
}
PP_Var ClassConstruct(void* object, uint32_t argc, PP_Var* argv,
                      PP_Var* exception) {
  return AsObject(object)->Construct(argc, argv, exception);
}
void ClassDeallocate(void* object) { AsObject(object)->Deallocate(); }

const PPP_Class_Deprecated kProxyObjectClass = {
    ClassHasProperty, ClassHasMethod,
    ClassGetProperty, ClassGetAllPropertyNames,
    ClassSetProperty, ClassRemoveProperty,
    ClassCall,        ClassConstruct,
    ClassDeallocate,
};

}  // namespace

const PPP_Class_Deprecated* ProxyObjectClass() { return &kProxyObjectClass; }

PP_Var ObjectProxy::New(const ObjectRef& ref, vesk::SrpcChannel* channel) {
  ProxyTrace("ObjectProxy::New\n");
  if (ref.pid == ModuleProcessId()) {
    // One of our own objects, as we encoded it. The id is checked against
    // the records this module made: an id naming nothing, or an object whose
    // data is gone, must never be used as an address.
    if (FindLiveObjectRecord(ref.object_id) == nullptr) {
      return PP_MakeUndefined();
    }
    PP_Var var = PP_MakeUndefined();
    var.type = PP_VARTYPE_OBJECT;
    var.value.as_id = static_cast<int64_t>(ref.object_id);
    return var;
  }
  PP_Var*& entry = Table()[std::make_pair(ref.pid, ref.object_id)];
  if (entry != nullptr) return *entry;
  // Proxies and their vars live as long as the process.
  ObjectProxy* proxy = new (std::nothrow) ObjectProxy(ref, channel);
  PP_Var* var = new (std::nothrow) PP_Var;
  if (proxy == nullptr || var == nullptr) {
    delete proxy;
    delete var;
    Table().erase(std::make_pair(ref.pid, ref.object_id));
    return PP_MakeUndefined();
  }
  *var = PluginVar::GetInterface()->CreateObjectWithModuleDeprecated(
      ModuleId(), ProxyObjectClass(), proxy);
  entry = var;
  return *var;
}

bool ObjectProxy::HasProperty(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::HasProperty\n");
  return Query(ObjectStubRpcClient::HasProperty, object_ref_, channel_, name,
               exception);
}

bool ObjectProxy::HasMethod(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::HasMethod\n");
  return Query(ObjectStubRpcClient::HasMethod, object_ref_, channel_, name,
               exception);
}

PP_Var ObjectProxy::GetProperty(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::GetProperty\n");
  EncodedInput name_in;
  ObjectRpc rpc(object_ref_);
  VarOutput value_out;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !rpc.Prepare(*exception) || !value_out.ok() ||
      ObjectStubRpcClient::GetProperty(
          channel_, sizeof(rpc.ref), rpc.ref, name_in.size, name_in.bytes.get(),
          rpc.exception_in.size, rpc.exception_in.bytes.get(), &value_out.size,
          value_out.bytes.get(), &rpc.exception_out.size,
          rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return PP_MakeUndefined();
  }
  return TakeValue(channel_, value_out, rpc, exception);
}

void ObjectProxy::GetAllPropertyNames(uint32_t* /*property_count*/,
                                      PP_Var** /*properties*/,
                                      PP_Var* /*exception*/) {
  ProxyTrace("ObjectProxy::GetAllPropertyNames\n");
}

void ObjectProxy::SetProperty(PP_Var name, PP_Var value, PP_Var* exception) {
  ProxyTrace("ObjectProxy::SetProperty\n");
  EncodedInput name_in, value_in;
  ObjectRpc rpc(object_ref_);
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(&value, 1, &value_in) || !rpc.Prepare(*exception) ||
      ObjectStubRpcClient::SetProperty(
          channel_, sizeof(rpc.ref), rpc.ref, name_in.size, name_in.bytes.get(),
          value_in.size, value_in.bytes.get(), rpc.exception_in.size,
          rpc.exception_in.bytes.get(), &rpc.exception_out.size,
          rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return;
  }
  TakeException(channel_, rpc.exception_out, exception);
}

void ObjectProxy::RemoveProperty(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::RemoveProperty\n");
  EncodedInput name_in;
  ObjectRpc rpc(object_ref_);
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !rpc.Prepare(*exception) ||
      ObjectStubRpcClient::RemoveProperty(
          channel_, sizeof(rpc.ref), rpc.ref, name_in.size, name_in.bytes.get(),
          rpc.exception_in.size, rpc.exception_in.bytes.get(),
          &rpc.exception_out.size,
          rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return;
  }
  TakeException(channel_, rpc.exception_out, exception);
}

PP_Var ObjectProxy::Call(PP_Var method_name, uint32_t argc, PP_Var* argv,
                         PP_Var* exception) {
  ProxyTrace("ObjectProxy::Call\n");
  // Without an exception slot the browser still gets a well-formed
  // exception input: the undefined var.
  const PP_Var exception_sent =
      exception != nullptr ? *exception : PP_MakeUndefined();
  EncodedInput name_in, argv_in;
  ObjectRpc rpc(object_ref_);
  VarOutput value_out;
  if (argc > kMaxArgc || !Encode(&method_name, 1, &name_in) ||
      !Encode(argv, argc, &argv_in) || !rpc.Prepare(exception_sent) ||
      !value_out.ok() ||
      ObjectStubRpcClient::Call(
          channel_, sizeof(rpc.ref), rpc.ref, name_in.size, name_in.bytes.get(),
          static_cast<int32_t>(argc), argv_in.size, argv_in.bytes.get(),
          rpc.exception_in.size, rpc.exception_in.bytes.get(), &value_out.size,
          value_out.bytes.get(), &rpc.exception_out.size,
          rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return PP_MakeUndefined();
  }
  return TakeValue(channel_, value_out, rpc, exception);
}

PP_Var ObjectProxy::Construct(uint32_t argc, PP_Var* argv, PP_Var* exception) {
  ProxyTrace("ObjectProxy::Construct\n");
  EncodedInput argv_in;
  ObjectRpc rpc(object_ref_);
  VarOutput value_out;
  if (exception == nullptr || argc > kMaxArgc ||
      !Encode(argv, argc, &argv_in) || !rpc.Prepare(*exception) ||
      !value_out.ok() ||
      ObjectStubRpcClient::Construct(
          channel_, sizeof(rpc.ref), rpc.ref, static_cast<int32_t>(argc),
          argv_in.size, argv_in.bytes.get(), rpc.exception_in.size,
          rpc.exception_in.bytes.get(), &value_out.size, value_out.bytes.get(),
          &rpc.exception_out.size,
          rpc.exception_out.bytes.get()) != vesk::SRPC_OK) {
    return PP_MakeUndefined();
  }
  return TakeValue(channel_, value_out, rpc, exception);
}

void ObjectProxy::Deallocate() { ProxyTrace("ObjectProxy::Deallocate\n"); }

}  // namespace ppapi_proxy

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
  EncodedInput name_in, exception_in;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(exception, 1, &exception_in)) {
    return false;
  }
  VarOutput exception_out;
  if (!exception_out.ok()) return false;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  int32_t success = 0;
  if (ObjectStubRpcClient::HasProperty(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          exception_in.size, exception_in.bytes.get(), &success,
          &exception_out.size, exception_out.bytes.get()) != vesk::SRPC_OK) {
    return false;
  }
  TakeException(channel_, exception_out, exception);
  return success != 0;
}

bool ObjectProxy::HasMethod(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::HasMethod\n");
  EncodedInput name_in, exception_in;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(exception, 1, &exception_in)) {
    return false;
  }
  VarOutput exception_out;
  if (!exception_out.ok()) return false;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  int32_t success = 0;
  if (ObjectStubRpcClient::HasMethod(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          exception_in.size, exception_in.bytes.get(), &success,
          &exception_out.size, exception_out.bytes.get()) != vesk::SRPC_OK) {
    return false;
  }
  TakeException(channel_, exception_out, exception);
  return success != 0;
}

PP_Var ObjectProxy::GetProperty(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::GetProperty\n");
  PP_Var result = PP_MakeUndefined();
  EncodedInput name_in, exception_in;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(exception, 1, &exception_in)) {
    return result;
  }
  VarOutput value_out, exception_out;
  if (!value_out.ok() || !exception_out.ok()) return result;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  if (ObjectStubRpcClient::GetProperty(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          exception_in.size, exception_in.bytes.get(), &value_out.size,
          value_out.bytes.get(), &exception_out.size,
          exception_out.bytes.get()) != vesk::SRPC_OK) {
    return result;
  }
  if (!DecodeVars(channel_, value_out.bytes.get(), value_out.size, 1,
                  &result)) {
    return result;
  }
  TakeException(channel_, exception_out, exception);
  return result;
}

void ObjectProxy::GetAllPropertyNames(uint32_t* /*property_count*/,
                                      PP_Var** /*properties*/,
                                      PP_Var* /*exception*/) {
  ProxyTrace("ObjectProxy::GetAllPropertyNames\n");
}

void ObjectProxy::SetProperty(PP_Var name, PP_Var value, PP_Var* exception) {
  ProxyTrace("ObjectProxy::SetProperty\n");
  EncodedInput name_in, value_in, exception_in;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(&value, 1, &value_in) || !Encode(exception, 1, &exception_in)) {
    return;
  }
  VarOutput exception_out;
  if (!exception_out.ok()) return;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  if (ObjectStubRpcClient::SetProperty(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          value_in.size, value_in.bytes.get(), exception_in.size,
          exception_in.bytes.get(), &exception_out.size,
          exception_out.bytes.get()) != vesk::SRPC_OK) {
    return;
  }
  TakeException(channel_, exception_out, exception);
}

void ObjectProxy::RemoveProperty(PP_Var name, PP_Var* exception) {
  ProxyTrace("ObjectProxy::RemoveProperty\n");
  EncodedInput name_in, exception_in;
  if (exception == nullptr || !Encode(&name, 1, &name_in) ||
      !Encode(exception, 1, &exception_in)) {
    return;
  }
  VarOutput exception_out;
  if (!exception_out.ok()) return;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  if (ObjectStubRpcClient::RemoveProperty(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          exception_in.size, exception_in.bytes.get(), &exception_out.size,
          exception_out.bytes.get()) != vesk::SRPC_OK) {
    return;
  }
  TakeException(channel_, exception_out, exception);
}

PP_Var ObjectProxy::Call(PP_Var method_name, uint32_t argc, PP_Var* argv,
                         PP_Var* exception) {
  ProxyTrace("ObjectProxy::Call\n");
  PP_Var result = PP_MakeUndefined();
  // Without an exception slot the browser still gets a well-formed
  // exception input: the undefined var.
  PP_Var exception_sent = exception != nullptr ? *exception : result;
  EncodedInput name_in, argv_in, exception_in;
  if (argc > 0x7FFFFFFFu || !Encode(&method_name, 1, &name_in) ||
      !Encode(argv, argc, &argv_in) ||
      !Encode(&exception_sent, 1, &exception_in)) {
    return result;
  }
  VarOutput value_out, exception_out;
  if (!value_out.ok() || !exception_out.ok()) return result;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  if (ObjectStubRpcClient::Call(
          channel_, sizeof(ref), ref, name_in.size, name_in.bytes.get(),
          static_cast<int32_t>(argc), argv_in.size, argv_in.bytes.get(),
          exception_in.size, exception_in.bytes.get(), &value_out.size,
          value_out.bytes.get(), &exception_out.size,
          exception_out.bytes.get()) != vesk::SRPC_OK) {
    return result;
  }
  if (!DecodeVars(channel_, value_out.bytes.get(), value_out.size, 1,
                  &result)) {
    return result;
  }
  TakeException(channel_, exception_out, exception);
  return result;
}

PP_Var ObjectProxy::Construct(uint32_t argc, PP_Var* argv, PP_Var* exception) {
  ProxyTrace("ObjectProxy::Construct\n");
  PP_Var result = PP_MakeUndefined();
  EncodedInput argv_in, exception_in;
  if (exception == nullptr || argc > 0x7FFFFFFFu ||
      !Encode(argv, argc, &argv_in) || !Encode(exception, 1, &exception_in)) {
    return result;
  }
  VarOutput value_out, exception_out;
  if (!value_out.ok() || !exception_out.ok()) return result;
  char ref[ppapi_wire::kObjectRefSize];
  ppapi_wire::EncodeObjectRef(object_ref_, ref);
  if (ObjectStubRpcClient::Construct(
          channel_, sizeof(ref), ref, static_cast<int32_t>(argc), argv_in.size,
          argv_in.bytes.get(), exception_in.size, exception_in.bytes.get(),
          &value_out.size, value_out.bytes.get(), &exception_out.size,
          exception_out.bytes.get()) != vesk::SRPC_OK) {
    return result;
  }
  if (!DecodeVars(channel_, value_out.bytes.get(), value_out.size, 1,
                  &result)) {
    return result;
  }
  TakeException(channel_, exception_out, exception);
  return result;
}

void ObjectProxy::Deallocate() { ProxyTrace("ObjectProxy::Deallocate\n"); }

}  // namespace ppapi_proxy

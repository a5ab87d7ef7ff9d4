// The var interface table "PPB_Var(Deprecated);0.3": string and object
// records with module-local reference counts, and dispatch of object
// operations to the object's class table.
#include "src/shared/ppapi_proxy/plugin_var.h"

#include <cstdlib>
#include <new>
#include <set>

#include "platform/runtime.h"
#include "src/shared/ppapi_proxy/object_proxy.h"
#include "src/shared/ppapi_proxy/plugin_var_records.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

using var_internal::IdOf;
using var_internal::ObjectRecordOf;
using var_internal::StringRecordOf;

using DebugId = unsigned long long;

// Debug ids of object records, counted over the life of the process.
uint64_t next_debug_id = 0;

// The ids of every object record ever made. Records are never freed, so an
// id stays in this set for the life of the process; it is what tells an
// ObjectRef from the browser that names a record from an arbitrary number.
std::set<uint64_t>& ObjectRecordIds() {
  // Living on the heap keeps the set usable while other static objects are being destroyed at
  // exit.
  static std::set<uint64_t>* ids = new std::set<uint64_t>;  // never destroyed
  return *ids;
}

// The record of an object var whose object may still be used: made by this
// module's code, non-null, and not finished.
ObjectVarRecord* UsableObjectRecord(PP_Var var) {
  ObjectVarRecord* record = ObjectRecordOf(var);
  if (record == nullptr || record->finished) return nullptr;
  return record;
}

// Vars that are neither objects nor strings carry no count and are ignored here, as they are in
// Release.
void AddRef(PP_Var var) {
  if (ObjectVarRecord* record = ObjectRecordOf(var)) {
    ProxyTrace("PPB_Var::AddRef: %llu\n", DebugId{record->debug_id});
    // A finished object's data is gone; counting it again would let calls
    // through to it.
    if (!record->finished) ++record->ref_count;
  } else if (StringVarRecord* record = StringRecordOf(var)) {
    ProxyTrace("PPB_Var::AddRef: '%s'\n", record->value.c_str());
    ++record->ref_count;
  }
}

// Drops one reference and cleans up when the last one goes. With a count of 2, the first call
// leaves 1 and returns; the second reaches 0 and finishes the object or deletes the string.
void Release(PP_Var var) {
  if (ObjectVarRecord* record = ObjectRecordOf(var)) {
    ProxyTrace("PPB_Var::Release: object(%llu)\n", DebugId{record->debug_id});
    // A release without a matching reference must not wrap the count and
    // run Deallocate a second time.
    if (record->finished || record->ref_count == 0) return;
    if (--record->ref_count != 0) return;
    const PPP_Class_Deprecated* object_class = record->object_class;
    if (object_class == ProxyObjectClass()) {
      // A browser object's proxy is never destroyed, so its record stays
      // usable; the class's Deallocate only notes the event.
      if (object_class->Deallocate != nullptr) {
        object_class->Deallocate(record->object_data);
      }
      // The count is now 0 but finished stays false, so a later AddRef raises it to 1 again and
      // the matching Release calls Deallocate once more.
      return;
    }
    // The record itself stays: ObjectRefs held by the browser keep naming
    // it, and from now on they are answered with failure.
    record->finished = true;
    if (object_class == nullptr) {
      // Without a class table nobody else can clean up, so data created with a null class has to
      // be null or come from malloc.
      std::free(record->object_data);
    } else if (object_class->Deallocate != nullptr) {
      // finished is already set, so a Release of the same var from inside Deallocate returns at
      // once, and object calls on it are refused.
      object_class->Deallocate(record->object_data);
    }
  } else if (StringVarRecord* record = StringRecordOf(var)) {
    ProxyTrace("PPB_Var::Release: string('%s')\n", record->value.c_str());
    // Unlike an object record, a string record is really freed, so copies of the var made without
    // AddRef must not be used afterwards.
    if (--record->ref_count == 0) delete record;
  }
}

// Copies the bytes into a new record whose single reference belongs to the caller. Running out of
// memory gives an undefined var.
PP_Var VarFromUtf8(PP_Module /*module*/, const char* data, uint32_t len) {
  StringVarRecord* record = new (std::nothrow) StringVarRecord;
  if (record == nullptr) return PP_MakeUndefined();
  // Null data or a length of 0 makes an empty string, which is still a valid string var.
  if (data != nullptr && len > 0) record->value.assign(data, len);
  record->ref_count = 1;
  // Starting from the undefined var gives the padding a defined value too.
  PP_Var var = PP_MakeUndefined();
  var.type = PP_VARTYPE_STRING;
  // The id is the record's address as a number, so copying a var copies no text and adds no
  // reference.
  var.value.as_id = IdOf(record);
  return var;
}

// The pointer leads into the record and is not a copy: it stays valid only while the string is
// referenced, and the caller must not free it.
const char* VarToUtf8(PP_Var var, uint32_t* len) {
  StringVarRecord* record = StringRecordOf(var);
  if (record == nullptr) {
    if (len != nullptr) *len = 0;
    return nullptr;
  }
  // Counts all bytes, including zero bytes inside the text, but not the terminator.
  if (len != nullptr) *len = static_cast<uint32_t>(record->value.size());
  return record->value.c_str();
}

// The object operations share this pattern: find a usable record, check that its class offers the
// operation, then pass on the object's data. When they refuse, they leave exception untouched, so
// a false or undefined result does not imply that an exception was set.
bool HasProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return false;
  ProxyTrace("PPB_Var::HasProperty: id=%llu\n", DebugId{record->debug_id});
  ProxyTrace("PPB_Var::HasProperty: object.type = %d; name.type = %d\n",
             static_cast<int>(PP_VARTYPE_OBJECT),
             static_cast<int>(var_internal::TypeOf(name)));
  const PPP_Class_Deprecated* object_class = record->object_class;
  // A class may leave out single functions, so the slot is checked as well as the table.
  if (object_class == nullptr || object_class->HasProperty == nullptr) {
    return false;
  }
  return object_class->HasProperty(record->object_data, name, exception);
}

bool HasMethod(PP_Var object, PP_Var name, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return false;
  ProxyTrace("PPB_Var::HasMethod: id=%llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->HasMethod == nullptr) {
    return false;
  }
  return object_class->HasMethod(record->object_data, name, exception);
}

PP_Var GetProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return PP_MakeUndefined();
  ProxyTrace("PPB_Var::GetProperty: id=%llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->GetProperty == nullptr) {
    return PP_MakeUndefined();
  }
  return object_class->GetProperty(record->object_data, name, exception);
}

// A refusal writes neither the count nor the array pointer, so the caller has to set both before
// the call to recognise it.
void GetAllPropertyNames(PP_Var object, uint32_t* property_count,
                         PP_Var** properties, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return;
  ProxyTrace("PPB_Var::GetAllPropertyNames: id=%llu\n",
             DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->GetAllPropertyNames == nullptr) {
    return;
  }
  object_class->GetAllPropertyNames(record->object_data, property_count,
                                    properties, exception);
}

// A refusal is silent here: there is no return value and exception is not written.
void SetProperty(PP_Var object, PP_Var name, PP_Var value, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return;
  ProxyTrace("PPB_Var::SetProperty: id=%llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->SetProperty == nullptr) return;
  object_class->SetProperty(record->object_data, name, value, exception);
}

void RemoveProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return;
  ProxyTrace("PPB_Var::RemoveProperty: id=%llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->RemoveProperty == nullptr) {
    return;
  }
  object_class->RemoveProperty(record->object_data, name, exception);
}

// argc and argv go to the class as they are; their contents are not checked here.
PP_Var Call(PP_Var object, PP_Var method_name, uint32_t argc, PP_Var* argv,
            PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return PP_MakeUndefined();
  ProxyTrace("PPB_Var::Call: id=%llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->Call == nullptr) {
    return PP_MakeUndefined();
  }
  return object_class->Call(record->object_data, method_name, argc, argv,
                            exception);
}

PP_Var Construct(PP_Var object, uint32_t argc, PP_Var* argv,
                 PP_Var* exception) {
  ObjectVarRecord* record = UsableObjectRecord(object);
  if (record == nullptr) return PP_MakeUndefined();
  ProxyTrace("PPB_Var::Construct: %llu\n", DebugId{record->debug_id});
  const PPP_Class_Deprecated* object_class = record->object_class;
  if (object_class == nullptr || object_class->Construct == nullptr) {
    return PP_MakeUndefined();
  }
  return object_class->Construct(record->object_data, argc, argv, exception);
}

// Tells an object's kind by the address of its class table, so two tables with equal contents
// still count as different classes.
bool IsInstanceOf(PP_Var var, const PPP_Class_Deprecated* object_class,
                  void** object_data) {
  // Cleared first, so every false return leaves null and never an old pointer.
  if (object_data != nullptr) *object_data = nullptr;
  ObjectVarRecord* record = UsableObjectRecord(var);
  if (record == nullptr) return false;
  ProxyTrace("PPB_Var::IsInstanceOf: id=%llu\n", DebugId{record->debug_id});
  ProxyTrace("PPB_Var::IsInstanceOf: is instance %p %p\n",
             static_cast<const void*>(record->object_class),
             static_cast<const void*>(object_class));
  // A null object_class matches records that were created without a class.
  if (record->object_class != object_class) return false;
  if (object_data != nullptr) *object_data = record->object_data;
  return true;
}

// Wraps object_data in a new record with one reference for the caller. From then on the last
// Release disposes of the data; if no record could be made, the data is left to the caller.
PP_Var CreateObjectWithModuleDeprecated(
    PP_Module /*module*/, const PPP_Class_Deprecated* object_class,
    void* object_data) {
  ObjectVarRecord* record = new (std::nothrow) ObjectVarRecord;
  if (record == nullptr) return PP_MakeUndefined();
  record->object_class = object_class;
  record->object_data = object_data;
  record->ref_count = 1;
  // Used for traces only; the first object gets 0.
  record->debug_id = next_debug_id++;
  record->finished = false;
  record->crossed = false;
  // Entered before the var is handed out, so FindLiveObjectRecord recognises the id as soon as
  // anyone can send it back.
  ObjectRecordIds().insert(static_cast<uint64_t>(IdOf(record)));
  PP_Var var = PP_MakeUndefined();
  var.type = PP_VARTYPE_OBJECT;
  var.value.as_id = IdOf(record);
  return var;
}

PP_Var CreateObject(PP_Instance /*instance*/,
                    const PPP_Class_Deprecated* object_class,
                    void* object_data) {
  // The module argument is ignored there, so 0 does no harm.
  return CreateObjectWithModuleDeprecated(0, object_class, object_data);
}

// Filled by position, so the order has to match the fields of PPB_Var_Deprecated; two entries of
// the same type swapped by mistake would still compile.
const PPB_Var_Deprecated kVarInterface = {
    AddRef,
    Release,
    VarFromUtf8,
    VarToUtf8,
    HasProperty,
    HasMethod,
    GetProperty,
    GetAllPropertyNames,
    SetProperty,
    RemoveProperty,
    Call,
    Construct,
    IsInstanceOf,
    CreateObject,
    CreateObjectWithModuleDeprecated,
};

}  // namespace

const PPB_Var_Deprecated* PluginVar::GetInterface() { return &kVarInterface; }

// Takes one reference from each var. A count of 0 never touches vars, so the pointer may then be
// null.
void ReleaseVars(const PP_Var* vars, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Release(vars[i]);
}

// The result carries one reference, which the caller gives back through ReleaseVars or the table's
// Release.
PP_Var MakeStringVar(PP_Module module, const std::string& value) {
  return kVarInterface.VarFromUtf8(module, value.data(),
                                   static_cast<uint32_t>(value.size()));
}

// A var that is not a string reads as empty, just like an empty string. Text with an inner zero
// byte is cut there: 'a', 0, 'b' gives "a".
std::string ReadStringVar(PP_Var var) {
  uint32_t len = 0;
  const char* bytes = kVarInterface.VarToUtf8(var, &len);
  if (bytes == nullptr) return std::string();
  return std::string(bytes);  // up to the first zero byte
}

int64_t ModuleProcessId() {
  return static_cast<int64_t>(vesk::Runtime().process_id());
}

// Turns an id received from outside into a record, or null when it names none or the object is
// finished.
ObjectVarRecord* FindLiveObjectRecord(uint64_t object_id) {
  const std::set<uint64_t>& ids = ObjectRecordIds();
  // The lookup has to come before the cast: a number not in the set is never used as an address.
  if (ids.find(object_id) == ids.end()) return nullptr;
  // Undoes the conversion made when the id was stored. The memory is still there because object
  // records are not freed.
  ObjectVarRecord* record = reinterpret_cast<ObjectVarRecord*>(
      static_cast<intptr_t>(static_cast<int64_t>(object_id)));
  // A finished record stays in the set, so membership alone does not mean that the object can be
  // used.
  return record->finished ? nullptr : record;
}

}  // namespace ppapi_proxy

// The module's own var interface "PPB_Var(Deprecated);0.3": string and object
// records with module-local reference counts, and the encoding of vars into
// the byte arrays that carry them to and from the browser.
//
// No reference count ever crosses to the browser: strings are copied at each
// crossing and objects travel as ObjectRefs. Everything here runs on the
// main thread and takes no lock.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_H_

#include <cstdint>
#include <string>

#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_var_deprecated.h"

namespace vesk {
struct SrpcChannel;
}

namespace ppapi_proxy {

// The size limit of an encoded var array the module sends, and the capacity
// of every array in which the module receives an encoded var.
constexpr uint32_t kVarBufferSize = 65536;

// The record behind a string var; freed when its count reaches zero.
struct StringVarRecord {
  std::string value;
  uint64_t ref_count;
};

// The record behind an object var. Records are never freed, so an ObjectRef
// that once named one stays a valid key; |finished| is set when the count
// reached zero and the object's data was given back, after which the record
// answers nothing (its data may be gone). |crossed| is set the first time a
// module object is encoded for the browser: from then on one reference is
// held for the browser, which can name the object for the rest of the
// process, so the object is never deallocated under it.
struct ObjectVarRecord {
  const PPP_Class_Deprecated* object_class;  // may be null
  void* object_data;
  uint64_t ref_count;
  uint64_t debug_id;  // for debug texts only
  bool finished;
  bool crossed;
};

class PluginVar {
 public:
  // The constant var interface table.
  static const PPB_Var_Deprecated* GetInterface();
};

// Writes |count| encoded vars into |buffer|. False for an unknown type or when
// the elements do not fit in |buffer_size|; elements written before the
// failure stay in the buffer. An object var is always encoded with its own
// id and this module's process id; a module object encoded for the first
// time gains the reference that keeps it alive for the browser.
bool EncodeVars(const PP_Var* vars, uint32_t count, char* buffer,
                uint32_t buffer_size);

// Encodes |count| vars into a new buffer of exactly the encoded size (the
// caller frees it with delete[]). On entry *size_inout is the largest size
// accepted; on success it is the encoded size. Count 0 sets *size_inout to 0
// and returns null; every other failure returns null and leaves *size_inout
// unchanged.
char* EncodeVarsToNewBuffer(const PP_Var* vars, uint32_t count,
                            uint32_t* size_inout);

// Encodes one var into |buffer| whose capacity is *size_inout; on success
// *size_inout is the element's size.
bool EncodeOneVar(PP_Var var, char* buffer, uint32_t* size_inout);

// Rebuilds |count| vars from |size| bytes received on |channel| into |out|.
// Every string and object var comes with one reference that belongs to the
// caller. An object element naming one of this module's objects must name a
// live one; a foreign object becomes a proxy reached through |channel|.
// On failure no reference is left to the caller: the vars already decoded
// are released and every element written is reset to undefined (later
// elements are untouched).
bool DecodeVars(vesk::SrpcChannel* channel, const char* bytes, uint32_t size,
                uint32_t count, PP_Var* out);

// Releases |count| vars (strings and objects; others need nothing).
void ReleaseVars(const PP_Var* vars, uint32_t count);

// A text for debugging. An unknown type ends the process.
std::string DescribeVar(PP_Var var);
// One trace line describing |var|.
void PrintVarDebug(PP_Var var);

// A new string var (one reference for the caller) holding |value|.
PP_Var MakeStringVar(PP_Module module, const std::string& value);
// The bytes of a string var up to the first zero byte; empty for others.
std::string ReadStringVar(PP_Var var);

// This module's process id as carried in an ObjectRef (sign-extended).
int64_t ModuleProcessId();

// The record of a live object of this module whose var id is |object_id|,
// or null when the id names no object record or a finished one. Ids from the
// browser must pass through here before they are used as addresses.
ObjectVarRecord* FindLiveObjectRecord(uint64_t object_id);

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_H_

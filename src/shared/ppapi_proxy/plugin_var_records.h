// Internal helpers of the var interface: the type word of a var and the
// record behind a string or object var. Shared by the interface table and
// the codec; not for use outside the var code.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_RECORDS_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_RECORDS_H_

#include <cstdint>
#include <cstring>

#include "ppapi/c/pp_var.h"
#include "src/shared/ppapi_proxy/plugin_var.h"

namespace ppapi_proxy {
namespace var_internal {

// The type word read as a plain number, so that a var carrying a value
// outside the enumeration is never loaded as an enum.
inline uint32_t TypeOf(const PP_Var& var) {
  uint32_t type;
  std::memcpy(&type, &var.type, sizeof(type));
  return type;
}

// The 32-bit bool field read as a plain number.
inline uint32_t BoolBitsOf(const PP_Var& var) {
  uint32_t bits;
  std::memcpy(&bits, &var.value, sizeof(bits));
  return bits;
}

// The var id of a record: its address, sign-extended to 64 bits.
inline int64_t IdOf(const void* record) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(record));
}

// The records of vars made by this module's own code. Ids that arrive from
// the browser are never converted here; they go through
// FindLiveObjectRecord first.
inline StringVarRecord* StringRecordOf(const PP_Var& var) {
  if (TypeOf(var) != PP_VARTYPE_STRING) return nullptr;
  return reinterpret_cast<StringVarRecord*>(
      static_cast<intptr_t>(var.value.as_id));
}

inline ObjectVarRecord* ObjectRecordOf(const PP_Var& var) {
  if (TypeOf(var) != PP_VARTYPE_OBJECT) return nullptr;
  return reinterpret_cast<ObjectVarRecord*>(
      static_cast<intptr_t>(var.value.as_id));
}

}  // namespace var_internal
}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_VAR_RECORDS_H_

// Encoding of the module's vars into the byte arrays that carry them to the
// browser, decoding of the browser's arrays into new vars, and the debug
// texts of vars. The byte format itself lives in ppapi/wire.
#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/runtime.h"
#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/object_proxy.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/plugin_var_records.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

using ppapi_wire::WireVar;
using var_internal::ObjectRecordOf;
using var_internal::TypeOf;

// The var interface used by the codec. It is this unit's own table: asking
// the browser for it on every string (as the registry lookup would) costs an
// RPC round trip each time and would serve unrelated requests in the middle
// of an encode or decode, and the answer can only be this table.
const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

// The plain-value form of |var|; false for an unknown type.
bool ToWireVar(const PP_Var& var, WireVar* out) {
  switch (TypeOf(var)) {
    case PP_VARTYPE_UNDEFINED:
      *out = ppapi_wire::WireUndefinedVar();
      return true;
    case PP_VARTYPE_NULL:
      *out = ppapi_wire::WireNullVar();
      return true;
    case PP_VARTYPE_BOOL:
      *out = ppapi_wire::WireBoolVar(false);
      out->as_bool = var_internal::BoolBitsOf(var);
      return true;
    case PP_VARTYPE_INT32:
      *out = ppapi_wire::WireInt32Var(var.value.as_int);
      return true;
    case PP_VARTYPE_DOUBLE:
      *out = ppapi_wire::WireDoubleVar(var.value.as_double);
      return true;
    case PP_VARTYPE_STRING: {
      uint32_t length = 0;
      const char* bytes = Vars()->VarToUtf8(var, &length);
      *out = ppapi_wire::WireStringVar(bytes, bytes == nullptr ? 0 : length);
      return true;
    }
    case PP_VARTYPE_OBJECT:
      // Always this module's own id and process: an object that stands for
      // a browser object goes back as a module object.
      *out = ppapi_wire::WireObjectVar(static_cast<uint64_t>(var.value.as_id),
                                       ModuleProcessId());
      return true;
    default:
      return false;
  }
}

// The var for a decoded element, with one reference for the caller; false
// when the element names no usable object.
bool FromWireVar(vesk::SrpcChannel* channel, const WireVar& wire, PP_Var* out) {
  PP_Var var = PP_MakeUndefined();
  switch (wire.type) {
    case ppapi_wire::kWireUndefined:
      break;
    case ppapi_wire::kWireNull:
      var.type = PP_VARTYPE_NULL;
      break;
    case ppapi_wire::kWireBool:
      var.type = PP_VARTYPE_BOOL;
      var.value.as_bool = wire.as_bool != 0 ? PP_TRUE : PP_FALSE;
      break;
    case ppapi_wire::kWireInt32:
      var.type = PP_VARTYPE_INT32;
      var.value.as_int = wire.as_int;
      break;
    case ppapi_wire::kWireDouble:
      var.type = PP_VARTYPE_DOUBLE;
      var.value.as_double = wire.as_double;
      break;
    case ppapi_wire::kWireString:
      var = Vars()->VarFromUtf8(ModuleId(), wire.string_bytes,
                                wire.string_length);
      if (TypeOf(var) != PP_VARTYPE_STRING) return false;
      break;
    case ppapi_wire::kWireObject:
      ProxyTrace("Deserializing object.\n");
      var = ObjectProxy::New(wire.object, channel);
      if (TypeOf(var) != PP_VARTYPE_OBJECT) return false;
      // The caller gets its own reference, like for a string: whoever adopts
      // the var gives it back, and the object (or the proxy table's entry)
      // keeps its own count.
      Vars()->AddRef(var);
      ProxyTrace("DONE deserializing object.\n");
      break;
    default:
      return false;
  }
  *out = var;
  return true;
}

// Once the browser has been given a module object's ObjectRef it can name
// the object at any later time; the first crossing takes one reference that
// is never given back. Proxies need none: the proxy table holds theirs.
void KeepAliveForBrowser(const PP_Var& var) {
  ObjectVarRecord* record = ObjectRecordOf(var);
  if (record == nullptr || record->finished || record->crossed ||
      record->object_class == ProxyObjectClass()) {
    return;
  }
  record->crossed = true;
  Vars()->AddRef(var);
}

}  // namespace

bool EncodeVars(const PP_Var* vars, uint32_t count, char* buffer,
                uint32_t buffer_size) {
  if (count == 0) return true;
  if (vars == nullptr || buffer == nullptr) return false;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    WireVar wire;
    uint32_t size = 0;
    if (!ToWireVar(vars[i], &wire) ||
        !ppapi_wire::EncodeWireVar(wire, buffer + offset, buffer_size - offset,
                                   &size)) {
      return false;
    }
    offset += size;
    KeepAliveForBrowser(vars[i]);
  }
  return true;
}

namespace {

// The encoded size of |count| vars; false for an unknown type or overflow.
bool EncodedSize(const PP_Var* vars, uint32_t count, uint32_t* total) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    WireVar wire;
    uint32_t size = 0;
    if (!ToWireVar(vars[i], &wire) ||
        !ppapi_wire::WireElementSize(wire.type, wire.string_length, &size)) {
      return false;
    }
    sum += size;
    if (sum > 0xFFFFFFFFu) return false;
  }
  *total = static_cast<uint32_t>(sum);
  return true;
}

}  // namespace

char* EncodeVarsToNewBuffer(const PP_Var* vars, uint32_t count,
                            uint32_t* size_inout) {
  if (size_inout == nullptr) return nullptr;
  if (count == 0) {
    *size_inout = 0;
    return nullptr;
  }
  if (vars == nullptr) return nullptr;
  uint32_t total = 0;
  if (!EncodedSize(vars, count, &total) || total > *size_inout) {
    return nullptr;
  }
  char* buffer = new (std::nothrow) char[total];
  if (buffer == nullptr) return nullptr;
  if (!EncodeVars(vars, count, buffer, total)) {
    delete[] buffer;
    return nullptr;
  }
  *size_inout = total;
  return buffer;
}

bool EncodeOneVar(PP_Var var, char* buffer, uint32_t* size_inout) {
  if (buffer == nullptr || size_inout == nullptr) return false;
  uint32_t size = 0;
  if (!EncodedSize(&var, 1, &size) || size > *size_inout) return false;
  if (!EncodeVars(&var, 1, buffer, size)) return false;
  *size_inout = size;
  return true;
}

bool DecodeVars(vesk::SrpcChannel* channel, const char* bytes, uint32_t size,
                uint32_t count, PP_Var* out) {
  if (count == 0) return true;
  if (bytes == nullptr || out == nullptr ||
      size < ppapi_wire::kWireMinElementSize) {
    return false;
  }
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    WireVar wire;
    uint32_t element_size = 0;
    if (!ppapi_wire::DecodeWireVar(bytes + offset, size - offset, &wire,
                                   &element_size) ||
        !FromWireVar(channel, wire, &out[i])) {
      // Nothing half-made goes back: the caller holds no reference on
      // failure and need not release anything.
      ReleaseVars(out, i);
      for (uint32_t j = 0; j <= i; ++j) out[j] = PP_MakeUndefined();
      return false;
    }
    offset += element_size;
  }
  return true;
}

std::string DescribeVar(PP_Var var) {
  char text[32];
  switch (TypeOf(var)) {
    case PP_VARTYPE_UNDEFINED:
      return "##UNDEFINED##";
    case PP_VARTYPE_NULL:
      return "##NULL##";
    case PP_VARTYPE_BOOL:
      return var_internal::BoolBitsOf(var) != 0 ? "true" : "false";
    case PP_VARTYPE_INT32:
      std::snprintf(text, sizeof(text), "%d", var.value.as_int);
      return text;
    case PP_VARTYPE_DOUBLE:
      std::snprintf(text, sizeof(text), "%f", var.value.as_double);
      return text;
    case PP_VARTYPE_STRING: {
      uint32_t length = 0;
      const char* bytes = Vars()->VarToUtf8(var, &length);
      return bytes == nullptr ? std::string() : std::string(bytes, length);
    }
    case PP_VARTYPE_OBJECT: {
      const ObjectVarRecord* record = ObjectRecordOf(var);
      unsigned long long id =
          record == nullptr ? ~0ULL
                            : static_cast<unsigned long long>(record->debug_id);
      std::snprintf(text, sizeof(text), "%llu", id);
      return std::string("##OBJECT##") + text + "##";
    }
    default:
      std::fprintf(stderr, "Error at line %d, %s: 0 is FALSE\n", 396,
                   "src/shared/ppapi_proxy/plugin_var");
      std::fprintf(stderr, "%s\n", "Unexpected type seen");
      std::fprintf(stdout, "FAIL\n");
      std::fflush(stdout);
      std::fflush(stderr);
      vesk::Runtime().exit(1);
      return std::string();
  }
}

void PrintVarDebug(PP_Var var) {
  switch (TypeOf(var)) {
    case PP_VARTYPE_UNDEFINED:
      ProxyTrace("PP_Var(undefined)\n");
      break;
    case PP_VARTYPE_NULL:
      ProxyTrace("PP_Var(null)\n");
      break;
    case PP_VARTYPE_BOOL:
      ProxyTrace("PP_Var(bool: %s)\n",
                 var_internal::BoolBitsOf(var) != 0 ? "true" : "false");
      break;
    case PP_VARTYPE_INT32:
      ProxyTrace("PP_Var(int32: %d)\n", var.value.as_int);
      break;
    case PP_VARTYPE_DOUBLE:
      ProxyTrace("PP_Var(double: %f)\n", var.value.as_double);
      break;
    case PP_VARTYPE_STRING: {
      std::string text = DescribeVar(var);
      ProxyTrace("PP_Var(string: '%*s')\n", static_cast<int>(text.size()),
                 text.c_str());
      break;
    }
    case PP_VARTYPE_OBJECT: {
      const ObjectVarRecord* record = ObjectRecordOf(var);
      ProxyTrace("PP_Var(object: %llu)\n",
                 record == nullptr
                     ? ~0ULL
                     : static_cast<unsigned long long>(record->debug_id));
      break;
    }
    default:
      break;
  }
}

}  // namespace ppapi_proxy

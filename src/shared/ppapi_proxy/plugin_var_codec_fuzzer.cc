// Fuzz target: the module's decoding of the var arrays the browser sends.
// The first byte is the element count, the rest the encoded elements. An
// object element whose pid is -2 is rewritten to name one of three live
// objects of this module (its id modulo 3 picks which), so that the path of
// the module's own objects is reached. Whatever decodes is described, encoded again and
// released; a failed decode must leave every element undefined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/runtime.h"
#include "ppapi/wire/little_endian.h"
#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/plugin_var.h"

namespace {

using ppapi_proxy::PluginVar;

const PPP_Class_Deprecated kPlainClass = {nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr};

struct ModuleObjects {
  uint64_t live[3];
};

uint64_t IdOf(PP_Var object) {
  char element[24];
  uint32_t size = sizeof(element);
  if (!ppapi_proxy::EncodeOneVar(object, element, &size)) std::abort();
  return ppapi_wire::LoadLE64(element + 8);
}

const ModuleObjects& Objects() {
  static ModuleObjects objects = [] {
    const PPB_Var_Deprecated* vars = PluginVar::GetInterface();
    ModuleObjects made;
    for (uint64_t& id : made.live) {
      // Held for the life of the process.
      id = IdOf(vars->CreateObject(0, &kPlainClass, nullptr));
    }
    return made;
  }();
  return objects;
}

void RewriteObjects(std::vector<char>* bytes) {
  uint32_t at = 0;
  uint32_t size = static_cast<uint32_t>(bytes->size());
  while (at < size) {
    ppapi_wire::WireVar var;
    uint32_t element = 0;
    if (!ppapi_wire::DecodeWireVar(bytes->data() + at, size - at, &var,
                                   &element)) {
      return;
    }
    if (var.type == ppapi_wire::kWireObject &&
        var.object.pid == -2) {
      uint64_t id = Objects().live[var.object.object_id % 3];
      ppapi_wire::StoreLE64(bytes->data() + at + 8, id);
      ppapi_wire::StoreLE64(
          bytes->data() + at + 16,
          static_cast<uint64_t>(ppapi_proxy::ModuleProcessId()));
    }
    at += element;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > ppapi_proxy::kVarBufferSize) return 0;
  Objects();
  uint32_t count = data[0];
  std::vector<char> bytes(data + 1, data + size);
  RewriteObjects(&bytes);
  std::vector<PP_Var> vars(count + 1, PP_MakeUndefined());
  const char* start = bytes.empty() ? nullptr : bytes.data();
  if (!ppapi_proxy::DecodeVars(nullptr, start,
                               static_cast<uint32_t>(bytes.size()), count,
                               vars.data())) {
    for (uint32_t i = 0; i < count; ++i) {
      if (vars[i].type != PP_VARTYPE_UNDEFINED &&
          vars[i].type != PP_VARTYPE_NULL &&
          vars[i].type != PP_VARTYPE_BOOL &&
          vars[i].type != PP_VARTYPE_INT32 &&
          vars[i].type != PP_VARTYPE_DOUBLE) {
        std::fprintf(stderr, "plugin_var_codec_fuzzer: element %u keeps a "
                     "reference after a failed decode\n", i);
        std::abort();
      }
    }
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) ppapi_proxy::DescribeVar(vars[i]);
  uint32_t encoded_size = ppapi_proxy::kVarBufferSize;
  char* encoded = ppapi_proxy::EncodeVarsToNewBuffer(vars.data(), count,
                                                     &encoded_size);
  delete[] encoded;
  ppapi_proxy::ReleaseVars(vars.data(), count);
  return 0;
}

// "PPB_Buffer(Dev);0.4" as fixed answers.
#include "src/shared/ppapi_proxy/plugin_buffer.h"

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/resource_registry.h"

namespace ppapi_proxy {
namespace {

// Fills a function table whose entries refuse creation, description and mapping whatever their
// arguments are; the type query alone consults state, by looking the id up in the
// ResourceRegistry.
PP_Resource Create(PP_Module /*module*/, uint32_t /*size_in_bytes*/) {
  return kInvalidResource;
}

PP_Bool IsBuffer(PP_Resource resource) {
  vesk::scoped_refptr<PluginResource> object =
      ResourceRegistry::Get()->Lookup(resource);
  return (object && object->ToBuffer() != nullptr) ? PP_TRUE : PP_FALSE;
}

// The size output is left untouched, so a caller's variable holding 55 still holds 55 afterwards.
PP_Bool Describe(PP_Resource /*resource*/, uint32_t* /*size_in_bytes*/) {
  return PP_FALSE;
}

void* Map(PP_Resource /*resource*/) { return nullptr; }

void Unmap(PP_Resource /*resource*/) {}

// The initialiser is positional, so its order must follow the members of PPB_Buffer_Dev.
const PPB_Buffer_Dev kBufferInterface = {Create, IsBuffer, Describe, Map,
                                         Unmap};

}  // namespace

const PPB_Buffer_Dev* PluginBuffer::GetInterface() { return &kBufferInterface; }

}  // namespace ppapi_proxy

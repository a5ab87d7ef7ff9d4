// The base of the proxy's module-side resource objects: state the module
// keeps for a browser resource (an image's mapped memory, an audio stream).
// The ResourceRegistry, not the object, knows the object's PP_Resource.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_RESOURCE_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_RESOURCE_H_

#include "ppapi/c/pp_resource.h"
#include "src/shared/ppapi_proxy/ref_counted.h"

namespace ppapi_proxy {

class PluginAudio;
class PluginBuffer;
class PluginGraphics2D;
class PluginImageData;

class PluginResource : public vesk::RefCounted<PluginResource> {
 public:
  PluginResource() = default;
  virtual ~PluginResource() = default;

  // Fills the object from the browser's resource; false leaves the object
  // unusable and it is dropped.
  virtual bool InitFromBrowserResource(PP_Resource resource) = 0;

  // Kind queries: the object itself when it is of that kind, else null.
  virtual PluginAudio* ToAudio() { return nullptr; }
  virtual PluginResource* ToReservedKind1() { return nullptr; }
  virtual PluginBuffer* ToBuffer() { return nullptr; }
  virtual PluginGraphics2D* ToGraphics2D() { return nullptr; }
  virtual PluginResource* ToReservedKind2() { return nullptr; }
  virtual PluginImageData* ToImageData() { return nullptr; }
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_RESOURCE_H_

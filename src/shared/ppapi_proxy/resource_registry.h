// The module's record of browser resources that have module-side state
// (images and audio streams), keyed by the browser's handle, and the
// reference bookkeeping that ties the module's counting to the browser's:
// every adoption counts one browser reference; when module code drops its
// last reference, all counted browser references go back in one
// "ReleaseResourceMultipleTimes" call.
//
// Main thread only; no lock. The registry lives until the process ends and
// is never destroyed, so objects still tracked at exit are not destroyed
// either (the process's end releases their memory and descriptors).
#ifndef SRC_SHARED_PPAPI_PROXY_RESOURCE_REGISTRY_H_
#define SRC_SHARED_PPAPI_PROXY_RESOURCE_REGISTRY_H_

#include <cstdint>
#include <map>

#include "ppapi/c/pp_resource.h"
#include "src/shared/ppapi_proxy/plugin_resource.h"
#include "src/shared/ppapi_proxy/ref_counted.h"

namespace ppapi_proxy {

class ResourceRegistry {
 public:
  // The process-wide registry, made on first use.
  static ResourceRegistry* Get();

  // A counted reference to the tracked object, or none.
  vesk::scoped_refptr<PluginResource> Lookup(PP_Resource id) const;

  // The only way module-side objects come into being. For a tracked id:
  // counts one more browser reference and returns the object as T, or none
  // when it is of another kind. Otherwise makes a T, fills it with
  // InitFromBrowserResource and tracks it with counts (1, 1); none when
  // filling fails (nothing is tracked then). T provides
  // `static T* FromResource(PluginResource*)`.
  template <typename T>
  vesk::scoped_refptr<T> AdoptBrowserResource(PP_Resource id);

  // Tracks |object| under |id| with counts (1, 1); an id already tracked is
  // left unchanged.
  void Insert(const vesk::scoped_refptr<PluginResource>& object,
              PP_Resource id);

  // False when |id| is not tracked. Nothing goes to the browser.
  bool AddModuleReference(PP_Resource id);
  // False when |id| is not tracked. At the last module reference the entry
  // is removed and the counted browser references are returned.
  bool ReleaseModuleReference(PP_Resource id);

  // Counts of a tracked id, for tests and diagnosis; false when untracked.
  bool GetCounts(PP_Resource id, uint32_t* browser_references,
                 uint32_t* module_references) const;
  // Forgets every entry without telling the browser; for tests only.
  void ClearForTesting();

 private:
  struct TrackedResource {
    vesk::scoped_refptr<PluginResource> resource;
    uint32_t browser_references;
    uint32_t module_references;
  };

  ResourceRegistry() = default;
  ~ResourceRegistry() = delete;  // never destroyed

  // Counts one more browser reference of a tracked id; the object or none.
  PluginResource* AddBrowserReference(PP_Resource id);

  std::map<PP_Resource, TrackedResource> resources_;
};

template <typename T>
vesk::scoped_refptr<T> ResourceRegistry::AdoptBrowserResource(PP_Resource id) {
  if (PluginResource* tracked = AddBrowserReference(id)) {
    return vesk::scoped_refptr<T>(T::FromResource(tracked));
  }
  vesk::scoped_refptr<T> object(new T());
  if (!object->InitFromBrowserResource(id)) return vesk::scoped_refptr<T>();
  Insert(vesk::scoped_refptr<PluginResource>(object.get()), id);
  return object;
}

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_RESOURCE_REGISTRY_H_

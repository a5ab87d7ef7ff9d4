// The resource registry's bookkeeping.
#include "src/shared/ppapi_proxy/resource_registry.h"

#include <utility>

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {

ResourceRegistry* ResourceRegistry::Get() {
  // Process-lifetime singleton, never destroyed: destructors of tracked
  // objects must never run against a registry that is being torn down.
  static ResourceRegistry* const registry = new ResourceRegistry();
  return registry;
}

vesk::scoped_refptr<PluginResource> ResourceRegistry::Lookup(
    PP_Resource id) const {
  auto found = resources_.find(id);
  if (found == resources_.end()) return vesk::scoped_refptr<PluginResource>();
  return found->second.resource;
}

PluginResource* ResourceRegistry::AddBrowserReference(PP_Resource id) {
  auto found = resources_.find(id);
  if (found == resources_.end()) return nullptr;
  ++found->second.browser_references;
  return found->second.resource.get();
}

void ResourceRegistry::Insert(const vesk::scoped_refptr<PluginResource>& object,
                              PP_Resource id) {
  if (!object) return;
  resources_.emplace(id, TrackedResource{object, 1, 1});
}

bool ResourceRegistry::AddModuleReference(PP_Resource id) {
  auto found = resources_.find(id);
  if (found == resources_.end()) return false;
  ++found->second.module_references;
  return true;
}

bool ResourceRegistry::ReleaseModuleReference(PP_Resource id) {
  auto found = resources_.find(id);
  if (found == resources_.end()) return false;
  if (--found->second.module_references > 0) return true;
  const uint32_t browser_references = found->second.browser_references;
  // Erasing drops the registry's reference; the object goes unless a
  // running operation still holds one. Take it out first so that its
  // destructor never sees a half-removed entry.
  vesk::scoped_refptr<PluginResource> object =
      std::move(found->second.resource);
  resources_.erase(found);
  object.reset();
  if (id != 0 && MainChannel() != nullptr) {
    // The result is not examined: the entry is gone either way.
    vesk::PpbRpcClient::ReleaseResourceMultipleTimes(
        MainChannel(), id, static_cast<int32_t>(browser_references));
  }
  return true;
}

bool ResourceRegistry::GetCounts(PP_Resource id, uint32_t* browser_references,
                                 uint32_t* module_references) const {
  auto found = resources_.find(id);
  if (found == resources_.end()) return false;
  *browser_references = found->second.browser_references;
  *module_references = found->second.module_references;
  return true;
}

void ResourceRegistry::ClearForTesting() { resources_.clear(); }

}  // namespace ppapi_proxy

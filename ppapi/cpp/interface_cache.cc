// The one-time lookup of browser interface tables by name.
#include "ppapi/cpp/interface_cache.h"

#include <mutex>

#include "ppapi/cpp/module.h"

namespace pp {
namespace internal {
namespace {

// Guards the first lookup of every entry and the list of filled entries.
// Constant-initialised, so it exists before any static constructor runs.
std::mutex g_cache_mutex;
InterfaceCache* g_filled_caches = nullptr;

}  // namespace

const void* InterfaceCache::Get() {
  if (ready_.load(std::memory_order_acquire)) return table_;
  Module* module = Module::Get();
  if (module == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  if (!ready_.load(std::memory_order_relaxed)) {
    table_ = module->GetBrowserInterface(name_);
    next_filled_ = g_filled_caches;
    g_filled_caches = this;
    ready_.store(true, std::memory_order_release);
  }
  return table_;
}

void ResetInterfaceCachesForTesting() {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  for (InterfaceCache* cache = g_filled_caches; cache != nullptr;) {
    InterfaceCache* next = cache->next_filled_;
    cache->ready_.store(false, std::memory_order_relaxed);
    cache->table_ = nullptr;
    cache->next_filled_ = nullptr;
    cache = next;
  }
  g_filled_caches = nullptr;
}

}  // namespace internal
}  // namespace pp

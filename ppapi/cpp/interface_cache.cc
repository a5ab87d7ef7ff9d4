// The one-time lookup of browser interface tables by name.
//
// The lookup is a browser call, and while it waits the module serves the
// browser's nested requests on the same thread; their handlers may need
// other cache entries, or even the same one. So no lock is held across the
// lookup: the mutex only guards the entries' states, an entry being looked
// up is marked as such, and a thread finding an entry that it is itself
// looking up further down its stack asks the browser directly instead of
// waiting for itself.
#include "ppapi/cpp/interface_cache.h"

#include <condition_variable>
#include <mutex>

#include "ppapi/cpp/module.h"

namespace pp {
namespace internal {
namespace {

// Guards the entries' states and the list of filled entries. Both are
// constant-initialised, so they exist before any static constructor runs.
std::mutex g_cache_mutex;
// Signalled whenever a lookup ends, for threads waiting on another thread's
// lookup of the same entry.
std::condition_variable g_lookup_done;
InterfaceCache* g_filled_caches = nullptr;

// The entries this thread is looking up right now, innermost first: one
// frame per lookup in progress on the thread's stack.
struct LookupFrame {
  const InterfaceCache* cache;
  LookupFrame* outer;
};
thread_local LookupFrame* t_lookups = nullptr;

bool ThisThreadIsLookingUp(const InterfaceCache* cache) {
  for (LookupFrame* frame = t_lookups; frame != nullptr; frame = frame->outer) {
    if (frame->cache == cache) return true;
  }
  return false;
}

}  // namespace

const void* InterfaceCache::Get() {
  if (ready_.load(std::memory_order_acquire)) return table_;
  Module* module = Module::Get();
  if (module == nullptr) return nullptr;
  {
    std::unique_lock<std::mutex> lock(g_cache_mutex);
    while (looking_up_ && !ThisThreadIsLookingUp(this)) {
      g_lookup_done.wait(lock);
    }
    if (ready_.load(std::memory_order_relaxed)) return table_;
    if (looking_up_) {
      // Re-entered from a nested request served inside this thread's own
      // lookup of this entry: answer from the browser without caching; the
      // outer lookup fills the entry.
      lock.unlock();
      return module->GetBrowserInterface(name_);
    }
    looking_up_ = true;
  }
  LookupFrame frame{this, t_lookups};
  t_lookups = &frame;
  const void* table = module->GetBrowserInterface(name_);
  t_lookups = frame.outer;
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    table_ = table;
    next_filled_ = g_filled_caches;
    g_filled_caches = this;
    looking_up_ = false;
    ready_.store(true, std::memory_order_release);
  }
  g_lookup_done.notify_all();
  return table;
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

// Process-wide cache of one browser interface table, looked up by name once.
//
// Each wrapper class keeps its own cache entry as a file-level static, so two
// classes that use the same interface look it up once each. A missing
// interface is cached like any other answer: the wrapper then keeps taking
// its "missing" path for the life of the process. The entries are never
// destroyed.
#ifndef PPAPI_CPP_INTERFACE_CACHE_H_
#define PPAPI_CPP_INTERFACE_CACHE_H_

#include <atomic>

namespace pp {
namespace internal {

class InterfaceCache {
 public:
  // |name| must outlive the cache (a string literal).
  explicit constexpr InterfaceCache(const char* name) : name_(name) {}
  InterfaceCache(const InterfaceCache&) = delete;
  InterfaceCache& operator=(const InterfaceCache&) = delete;

  // The browser's table for the name, asked of pp::Module::Get() on first
  // use. Before the module exists there is nobody to ask: the answer is null
  // and nothing is cached, so a later call after initialisation still asks.
  // No lock is held while the browser is asked, so the nested requests that
  // the module serves meanwhile may use any entry, this one included.
  const void* Get();

  template <typename Table>
  const Table* GetAs() {
    return static_cast<const Table*>(Get());
  }

  const char* name() const { return name_; }

 private:
  friend void ResetInterfaceCachesForTesting();

  const char* const name_;
  std::atomic<bool> ready_{false};
  const void* table_ = nullptr;
  // A thread is asking the browser for this entry (guarded by the cache
  // mutex).
  bool looking_up_ = false;
  // Entries that have been filled, for ResetInterfaceCachesForTesting.
  InterfaceCache* next_filled_ = nullptr;
};

// Empties every cache entry so that the next use asks the browser again.
// Only for tests, which install a new fake browser per case; never call it
// while other threads use the object layer.
void ResetInterfaceCachesForTesting();

}  // namespace internal
}  // namespace pp

#endif  // PPAPI_CPP_INTERFACE_CACHE_H_

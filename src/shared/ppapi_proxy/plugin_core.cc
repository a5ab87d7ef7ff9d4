// "PPB_Core;0.3" and the record of which thread is the main thread.
#include "src/shared/ppapi_proxy/plugin_core.h"

#include <cstdlib>

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_check.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// Backs the core table with three sources: the ResourceRegistry for references, the C heap for
// memory, and a call on the main channel for time. Thread identity is kept apart from these, in
// two flags that RecordMainThread sets together and the queries only read.
constexpr const char* kProxySourceFile = kPluginCoreFile;

// Shared by the whole process, because a second caller on another thread would find its own
// is_main_thread still false and could not notice the earlier recording.
bool main_thread_recorded = false;
// Each thread starts with its own false copy, so the query needs neither a lock nor a comparison
// of thread ids.
thread_local bool is_main_thread = false;

void AddRefResource(PP_Resource resource) {
  ProxyTrace("PPB_Core::AddRefResource: resource=%u\n", resource);
  // The table entry returns void, so a refused id shows up in the trace and nowhere else.
  if (!ResourceRegistry::Get()->AddModuleReference(resource)) {
    ProxyTrace("PPB_Core::AddRefResource: nonexistent resource");
  }
}

void ReleaseResource(PP_Resource resource) {
  ProxyTrace("PPB_Core::ReleaseResource: resource=%u\n", resource);
  if (!ResourceRegistry::Get()->ReleaseModuleReference(resource)) {
    ProxyTrace("PPB_Core::ReleaseRefResource: nonexistent resource");
  }
}

void* MemAlloc(uint32_t num_bytes) {
  ProxyTrace("PPB_Core::MemAlloc: num_bytes=%u\n", num_bytes);
  return std::malloc(num_bytes);
}

void MemFree(void* ptr) {
  ProxyTrace("PPB_Core::MemFree: ptr=%p\n", ptr);
  std::free(ptr);
}

PP_Time GetTime() {
  ProxyTrace("PPB_Core::GetTime\n");
  double time = 0.0;
  // The null test comes first and short-circuits, so the call is never attempted without a
  // channel.
  if (MainChannel() == nullptr || vesk::PpbRpcClient::PPB_Core_GetTime(
                                      MainChannel(), &time) != vesk::SRPC_OK) {
    return -1.0;
  }
  return time;
}

// Shares GetTime's clock and its -1.0 failure value, and costs one browser call per use.
PP_TimeTicks GetTimeTicks() { return GetTime(); }

PP_Bool IsMainThread() {
  ProxyTrace("PPB_Core::IsMainThread\n");
  return is_main_thread ? PP_TRUE : PP_FALSE;
}

void CallOnMainThread(int32_t /*delay_in_milliseconds*/,
                      PP_CompletionCallback /*callback*/, int32_t /*result*/) {
  // Not served, from any thread.
  if (IsMainThread() == PP_TRUE) {
    UNTESTED_PATH();
  } else {
    UNTESTED_PATH();
  }
}

const PPB_Core kCoreInterface = {
    AddRefResource, ReleaseResource, MemAlloc,         MemFree,
    GetTime,        GetTimeTicks,    CallOnMainThread, IsMainThread,
};

}  // namespace

const PPB_Core* PluginCore::GetInterface() { return &kCoreInterface; }

void RecordMainThread() {
  if (main_thread_recorded) UNREACHABLE_PATH();
  main_thread_recorded = true;
  is_main_thread = true;
}

bool IsMainThreadRecorded() { return is_main_thread; }

}  // namespace ppapi_proxy

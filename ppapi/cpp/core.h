// pp::Core: the module's holder of the browser's "PPB_Core;0.3" table, used
// for resource reference counts and for memory blocks exchanged with the var
// interface.
#ifndef PPAPI_CPP_CORE_H_
#define PPAPI_CPP_CORE_H_

#include <cstdint>

#include "ppapi/c/pp_resource.h"
#include "ppapi/c/ppb_core.h"

namespace pp {

class Core {
 public:
  // |core| is the browser's table; it is never null and lives for the
  // process.
  explicit Core(const PPB_Core* core) : interface_(core) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void AddRefResource(PP_Resource resource) {
    interface_->AddRefResource(resource);
  }
  void ReleaseResource(PP_Resource resource) {
    interface_->ReleaseResource(resource);
  }
  // Null when the memory cannot be had. Give the block back with MemFree.
  void* MemAlloc(uint32_t num_bytes) { return interface_->MemAlloc(num_bytes); }
  void MemFree(void* ptr) { interface_->MemFree(ptr); }

 private:
  const PPB_Core* const interface_;
};

}  // namespace pp

#endif  // PPAPI_CPP_CORE_H_

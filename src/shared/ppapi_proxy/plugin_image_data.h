// The proxy's "PPB_ImageData;0.3" and PluginImageData, the module-side state
// of an image: its description, the shared-memory descriptor the browser
// handed over, and the current mapping of the pixels.
//
// The object owns the descriptor and the mapping: destroying it (after the
// last module reference is gone, so no module code can still use the pixels)
// unmaps the memory and closes the descriptor.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_IMAGE_DATA_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_IMAGE_DATA_H_

#include <cstdint>

#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"
#include "ppapi/c/ppb_image_data.h"
#include "src/shared/ppapi_proxy/plugin_resource.h"

namespace ppapi_proxy {

// Image memory is mapped and unmapped in multiples of this many bytes.
constexpr uint32_t kAllocationGranularity = 65536;

// |byte_count| rounded up to a multiple of kAllocationGranularity; 0 when
// that does not fit in 32 bits.
uint32_t RoundToAllocationGranularity(uint32_t byte_count);

class PluginImageData : public PluginResource {
 public:
  static const PPB_ImageData* GetInterface();
  static PluginImageData* FromResource(PluginResource* resource) {
    return resource != nullptr ? resource->ToImageData() : nullptr;
  }

  PluginImageData();
  ~PluginImageData() override = default;

  // Asks the browser to describe |resource| and takes over its shared
  // memory. True only when the browser answers with success flag 1 and a
  // description that fits the memory it hands over.
  bool InitFromBrowserResource(PP_Resource resource) override;
  PluginImageData* ToImageData() override { return this; }

  // The pixels, mapped on first use; repeated calls share one mapping.
  // Null when the image has no memory or mapping fails.
  void* Map();
  // Releases the mapping, if any; a later Map maps afresh.
  void Unmap();

  const PP_ImageDataDesc& desc() const { return desc_; }
  int32_t shm_fd() const { return shm_fd_.desc(); }
  uint32_t shm_size() const { return shm_size_; }
  void* address() const { return mapping_.address(); }

 private:
  PP_ImageDataDesc desc_;
  vesk::ScopedDescriptor shm_fd_;
  uint32_t shm_size_ = 0;
  vesk::SharedMapping mapping_;
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_IMAGE_DATA_H_

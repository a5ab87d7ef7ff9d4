// "PPB_ImageData;0.3": creation and format queries go to the browser;
// Describe, IsImageData, Map and Unmap are answered from the module-side
// PluginImageData.
#include "src/shared/ppapi_proxy/plugin_image_data.h"

#include <cstring>
#include <utility>

#include "platform/shared_memory_size.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// The image tracked under |resource|, or none.
vesk::scoped_refptr<PluginImageData> LookupImage(PP_Resource resource) {
  // The pointer from get() is only backed by the temporary that Lookup returns, so the counted
  // reference is taken within the same expression. An untracked id gives an empty reference,
  // because FromResource passes null through.
  return vesk::scoped_refptr<PluginImageData>(PluginImageData::FromResource(
      ResourceRegistry::Get()->Lookup(resource).get()));
}

PP_ImageDataFormat GetNativeImageDataFormat() {
  ProxyTrace("PPB_ImageData::GetNativeImageDataFormat\n");
  int32_t format = 0;
  // Starting from an error makes a missing main channel end like a failed call, with format 0.
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_ImageData_GetNativeImageDataFormat(
        MainChannel(), &format);
  }
  ProxyTrace("PPB_ImageData::GetNativeImageDataFormat: %s\n",
             vesk::VeskSrpcErrorString(result));
  if (result != vesk::SRPC_OK) return static_cast<PP_ImageDataFormat>(0);
  return static_cast<PP_ImageDataFormat>(format);
}

PP_Bool IsImageDataFormatSupported(PP_ImageDataFormat format) {
  ProxyTrace("PPB_ImageData::IsImageDataFormatSupported: format=%d\n", format);
  int32_t success = 0;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr) {
    result = vesk::PpbRpcClient::PPB_ImageData_IsImageDataFormatSupported(
        MainChannel(), format, &success);
  }
  ProxyTrace("PPB_ImageData::IsImageDataFormatSupported: %s\n",
             vesk::VeskSrpcErrorString(result));
  return (result == vesk::SRPC_OK && success != 0) ? PP_TRUE : PP_FALSE;
}

// The browser makes the image and names its id, then AdoptBrowserResource ties that id to a
// PluginImageData filled from the browser's description. Failure at either stage gives
// kInvalidResource, so a caller is not handed an id that Describe and Map cannot serve.
PP_Resource Create(PP_Instance instance, PP_ImageDataFormat format,
                   const PP_Size* size, PP_Bool init_to_zero) {
  ProxyTrace("PPB_ImageData::Create: instance=%x\n", instance);
  PP_Resource resource = kInvalidResource;
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  if (MainChannel() != nullptr && size != nullptr) {
    // The size travels as the raw bytes of the struct. Only PP_TRUE itself is sent as 1; a flag
    // value of 2 goes out as 0.
    result = vesk::PpbRpcClient::PPB_ImageData_Create(
        MainChannel(), instance, format, sizeof(*size),
        reinterpret_cast<const char*>(size), init_to_zero == PP_TRUE ? 1 : 0,
        &resource);
  }
  ProxyTrace("PPB_ImageData::Create: %s\n", vesk::VeskSrpcErrorString(result));
  if (result != vesk::SRPC_OK || resource == kInvalidResource) {
    return kInvalidResource;
  }
  if (!ResourceRegistry::Get()->AdoptBrowserResource<PluginImageData>(
          resource)) {
    return kInvalidResource;
  }
  return resource;
}

PP_Bool IsImageData(PP_Resource resource) {
  ProxyTrace("PPB_ImageData::IsImageData: resource=%x\n", resource);
  return LookupImage(resource) ? PP_TRUE : PP_FALSE;
}

// The answer comes from the stored description without a browser call. The caller's struct is
// written only after both checks, so a refusal leaves it as it was.
PP_Bool Describe(PP_Resource resource, PP_ImageDataDesc* desc) {
  ProxyTrace("PPB_ImageData::Describe: resource=%x\n", resource);
  vesk::scoped_refptr<PluginImageData> image = LookupImage(resource);
  if (!image || desc == nullptr) return PP_FALSE;
  *desc = image->desc();
  return PP_TRUE;
}

void* Map(PP_Resource resource) {
  ProxyTrace("PPB_ImageData::DoMap: resource=%x\n", resource);
  vesk::scoped_refptr<PluginImageData> image = LookupImage(resource);
  return image ? image->Map() : nullptr;
}

void Unmap(PP_Resource resource) {
  ProxyTrace("PPB_ImageData::DoUnmap: resource=%x\n", resource);
  vesk::scoped_refptr<PluginImageData> image = LookupImage(resource);
  if (image) image->Unmap();
}

// Entries are matched to the fields of PPB_ImageData by position, so their order must follow that
// struct.
const PPB_ImageData kImageDataInterface = {
    GetNativeImageDataFormat,
    IsImageDataFormatSupported,
    Create,
    IsImageData,
    Describe,
    Map,
    Unmap,
};

// True when |desc| describes an image whose rows all lie within |shm_size|
// bytes, so that module code writing the described pixels stays inside the
// mapping.
bool DescriptionFitsMemory(const PP_ImageDataDesc& desc, uint32_t shm_size) {
  // Negative values have to go before the casts below, which would turn -1 into a huge unsigned
  // number.
  if (desc.size.width <= 0 || desc.size.height <= 0 || desc.stride <= 0) {
    return false;
  }
  // A pixel takes 4 bytes, so a width of 16 needs 64 bytes a row: a stride of 60 is refused, 68
  // passes here.
  const uint64_t row_bytes = static_cast<uint64_t>(desc.size.width) * 4;
  if (static_cast<uint64_t>(desc.stride) < row_bytes) return false;
  // The product needs 64 bits: a stride of 0x20000000 times 8 rows is 0x100000000, which would
  // wrap to 0 in 32 bits and seem to fit.
  const uint64_t total_bytes = static_cast<uint64_t>(desc.stride) *
                               static_cast<uint64_t>(desc.size.height);
  return total_bytes <= shm_size;
}

}  // namespace

uint32_t RoundToAllocationGranularity(uint32_t byte_count) {
  // 65537 + 65535 is 131072, or two whole units. The sum is taken in 64 bits because 0xFFFFFFFF
  // would otherwise wrap; it rounds to 0x100000000 and is answered with 0.
  const uint64_t rounded =
      (static_cast<uint64_t>(byte_count) + kAllocationGranularity - 1) /
      kAllocationGranularity * kAllocationGranularity;
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

const PPB_ImageData* PluginImageData::GetInterface() {
  return &kImageDataInterface;
}

// With a zeroed description and a size of 0, Map returns null until InitFromBrowserResource has
// succeeded.
PluginImageData::PluginImageData() { std::memset(&desc_, 0, sizeof(desc_)); }

// The answer is collected in locals and the members are set only after the last check, so a false
// return leaves the object as it was before the call.
bool PluginImageData::InitFromBrowserResource(PP_Resource resource) {
  if (MainChannel() == nullptr) return false;
  PP_ImageDataDesc desc;
  std::memset(&desc, 0, sizeof(desc));
  // This goes in as the room in desc and comes back as the bytes filled; any other count than the
  // full struct is refused below.
  uint32_t desc_bytes = sizeof(desc);
  int32_t shm_fd = -1;
  int32_t shm_size = 0;
  int32_t success = 0;
  const vesk::VeskSrpcError result = vesk::PpbRpcClient::PPB_ImageData_Describe(
      MainChannel(), resource, &desc_bytes, reinterpret_cast<char*>(&desc),
      &shm_fd, &shm_size, &success);
  if (result != vesk::SRPC_OK) return false;
  // The descriptor arrived with the answer and is ours from here on, also
  // when the answer is refused below.
  vesk::ScopedDescriptor received_fd(shm_fd);
  if (success != 1 || !received_fd.valid()) return false;
  // The sign is tested before the cast, since -1 would become 4294967295 and let almost any
  // description fit.
  if (desc_bytes != sizeof(desc) || shm_size < 0 ||
      !DescriptionFitsMemory(desc, static_cast<uint32_t>(shm_size))) {
    return false;
  }
  // The stated size is what gets mapped and what the description was checked
  // against; memory that is really smaller would fault (SIGBUS) where module
  // code writes the last rows.
  if (!vesk::SharedMemoryHolds(received_fd.desc(),
                               static_cast<uint32_t>(shm_size))) {
    return false;
  }
  desc_ = desc;
  shm_fd_ = std::move(received_fd);
  shm_size_ = static_cast<uint32_t>(shm_size);
  return true;
}

void* PluginImageData::Map() {
  if (mapping_.valid()) return mapping_.address();
  if (shm_size_ == 0) return nullptr;
  // The length is a whole number of units, so a 512-byte image is mapped with 65536 bytes.
  const uint32_t length = RoundToAllocationGranularity(shm_size_);
  if (length == 0) return nullptr;
  mapping_ = vesk::SharedMapping::Map(shm_fd_.desc(), length);
  return mapping_.address();
}

// The descriptor and the description stay, so a later Map shows the same shared memory again.
void PluginImageData::Unmap() { mapping_.Reset(); }

}  // namespace ppapi_proxy

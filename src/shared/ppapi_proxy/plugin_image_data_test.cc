// Image creation, description and mapping against the fake browser, and the
// reference bookkeeping of the resource registry and the core interface.
#include "src/shared/ppapi_proxy/plugin_image_data.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "src/shared/ppapi_proxy/plugin_core.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"

namespace {

using ppapi_proxy::PluginCore;
using ppapi_proxy::PluginImageData;
using ppapi_proxy::ResourceRegistry;
using proxy_testing::FakeBrowser;

// The cases make images through the interface table and compare what it answers with the counts in
// ResourceRegistry and the calls the FakeBrowser recorded. Create also makes the proxy ask for a
// description, and the image is tracked only if that answer holds up. The fake is steered through
// its state beforehand, by naming methods in failing or by setting the describe_ fields. Images
// that were accepted are released before a case ends, because the registry outlives the case.
const PPB_ImageData* Images() { return PluginImageData::GetInterface(); }

PP_Resource CreateImage(int32_t width, int32_t height) {
  const PP_Size size = {width, height};
  return Images()->Create(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, &size, PP_TRUE);
}

// An id without an entry gives false, so an untracked image does not pass as having counts of 0
// and 0.
bool Counts(PP_Resource id, uint32_t browser, uint32_t module) {
  uint32_t browser_references = 0, module_references = 0;
  if (!ResourceRegistry::Get()->GetCounts(id, &browser_references,
                                          &module_references)) {
    return false;
  }
  return browser_references == browser && module_references == module;
}

}  // namespace

TEST_CASE("allocation granularity rounds up to 64 KiB") {
  struct Case {
    uint32_t in, out;
  };
  // The inputs sit on the edges: 65536 stays, 65537 moves to the next multiple, and 0xFFFFFFFF
  // would need 33 bits and gives 0.
  const Case kCases[] = {{0, 0},          {1, 65536},    {65536, 65536},
                         {65537, 131072}, {4096, 65536}, {0xFFFFFFFFu, 0}};
  for (const Case& c : kCases) {
    CAPTURE(c.in);
    CHECK(ppapi_proxy::RoundToAllocationGranularity(c.in) == c.out);
  }
}

TEST_CASE("an image is created, described and mapped onto shared memory") {
  FakeBrowser browser;
  const PP_Resource image = CreateImage(16, 8);
  REQUIRE(image != 0);
  // Creation leaves one reference held from the browser and one held by the module.
  CHECK(Counts(image, 1, 1));
  CHECK(Images()->IsImageData(image) == PP_TRUE);
  PP_ImageDataDesc desc;
  REQUIRE(Images()->Describe(image, &desc) == PP_TRUE);
  CHECK(desc.size.width == 16);
  CHECK(desc.size.height == 8);
  CHECK(desc.stride == 64);
  uint32_t* pixels = static_cast<uint32_t*>(Images()->Map(image));
  REQUIRE(pixels != nullptr);
  CHECK(Images()->Map(image) == pixels);
  // This is the last pixel, index 127 at byte 508, where a mapping that is too short would show.
  pixels[16 * 8 - 1] = 0x11223344;
  uint32_t last = 0;
  {
    std::lock_guard<std::mutex> lock(browser.state().mutex);
    const int fd = browser.state().images.at(image).fd;
    // Reading through the fake's own descriptor shows that the write reached the shared memory and
    // not a private copy.
    CHECK(pread(fd, &last, 4, 16 * 8 * 4 - 4) == 4);
  }
  CHECK(last == 0x11223344);
  Images()->Unmap(image);
  // The new mapping may lie at another address, so only its contents are checked.
  uint32_t* again = static_cast<uint32_t*>(Images()->Map(image));
  REQUIRE(again != nullptr);
  CHECK(again[16 * 8 - 1] == 0x11223344);
  // The only module reference goes, so the entry disappears, the browser gets its one reference
  // back, and the old id maps to null.
  PluginCore::GetInterface()->ReleaseResource(image);
  CHECK_FALSE(ResourceRegistry::Get()->Lookup(image));
  CHECK(browser.state().released.at(image) == 1);
  CHECK(Images()->Map(image) == nullptr);
}

TEST_CASE("module references are settled with one bulk release") {
  FakeBrowser browser;
  const PPB_Core* core = PluginCore::GetInterface();
  const PP_Resource image = CreateImage(4, 4);
  REQUIRE(image != 0);
  core->AddRefResource(image);
  // A further module reference is counted on the module side alone, so dropping it sends nothing.
  CHECK(Counts(image, 1, 2));
  core->ReleaseResource(image);
  CHECK(browser.state().CountCalls("ReleaseResourceMultipleTimes") == 0);
  // The browser hands the same resource over once more.
  CHECK(ResourceRegistry::Get()->AdoptBrowserResource<PluginImageData>(image));
  // Adopting a tracked image again raises only the browser count. The next release drops the last
  // module reference and returns both browser references in one call.
  CHECK(Counts(image, 2, 1));
  core->ReleaseResource(image);
  CHECK(browser.state().CountCalls("ReleaseResourceMultipleTimes") == 1);
  CHECK(browser.state().released.at(image) == 2);
  // Untracked resources: nothing changes, nothing is sent.
  core->AddRefResource(image);
  core->ReleaseResource(image);
  core->ReleaseResource(4242);
  CHECK(browser.state().CountCalls("ReleaseResourceMultipleTimes") == 1);
  CHECK(browser.state().CountCalls("PPB_Core_") == 0);
}

TEST_CASE("hostile image descriptions create nothing") {
  // The image asked for is 16 x 8 pixels: 512 bytes at a stride of 64.
  struct Case {
    const char* name;
    int32_t success;
    uint32_t desc_bytes;
    int32_t shm_size;   // stated; -1: the real 512
    int32_t stride;     // -1: 64
    int32_t real_size;  // -1: 512
  };
  // The rows need 8 x 64 = 512 bytes. A stride of 68 needs 544 although the pixels alone would
  // fit, and 0x20000000 x 8 is exactly 2^32, which wraps to 0 in 32 bits. With 65536 stated and
  // 513 real bytes the rows fit, yet the image is refused because the stated size is what gets
  // mapped.
  const Case kCases[] = {
      {"success flag 0", 0, 16, -1, -1, -1},
      {"success flag 2", 2, 16, -1, -1, -1},
      {"short description", 1, 8, -1, -1, -1},
      {"memory smaller than the rows", 1, 16, 100, -1, -1},
      {"stated size above the real memory", 1, 16, 512, -1, 100},
      {"stated size above the real memory, rows fit it", 1, 16, 65536, -1,
       512 + 1},
      {"stride x height above the memory, width x 4 x height fits", 1, 16, -1,
       68, -1},
      {"stride below width x 4", 1, 16, -1, 60, -1},
      {"stride x height overflows 32 bits", 1, 16, -1, 0x20000000, -1},
  };
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    CAPTURE(case_name);
    FakeBrowser browser;
    browser.state().describe_override = true;
    browser.state().describe_success = c.success;
    browser.state().describe_desc_bytes = c.desc_bytes;
    browser.state().describe_shm_size = c.shm_size;
    browser.state().describe_stride = c.stride;
    browser.state().describe_real_size = c.real_size;
    const PP_Resource image = CreateImage(16, 8);
    CHECK(image == 0);
    // One describe call shows that Create got as far as asking, so the refusal came from the
    // answer.
    CHECK(browser.state().CountCalls("PPB_ImageData_Describe") == 1);
    // An image wrongly accepted must not stay tracked into the next case.
    if (image != 0) PluginCore::GetInterface()->ReleaseResource(image);
  }
}

TEST_CASE("a failing browser yields the neutral values") {
  FakeBrowser browser;
  browser.state().failing = {"PPB_ImageData_Create",
                             "PPB_ImageData_GetNativeImageDataFormat",
                             "PPB_ImageData_IsImageDataFormatSupported"};
  CHECK(CreateImage(4, 4) == 0);
  CHECK(Images()->GetNativeImageDataFormat() == 0);
  CHECK(Images()->IsImageDataFormatSupported(PP_IMAGEDATAFORMAT_BGRA_PREMUL) ==
        PP_FALSE);
  // With the failure lifted the same format is supported, so the PP_FALSE above came from the
  // failed call.
  browser.state().failing.clear();
  CHECK(Images()->IsImageDataFormatSupported(PP_IMAGEDATAFORMAT_BGRA_PREMUL) ==
        PP_TRUE);
}

TEST_CASE("init_to_zero other than PP_TRUE is sent as 0") {
  FakeBrowser browser;
  const PP_Size size = {2, 2};
  const PP_Resource image = Images()->Create(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                                             &size, static_cast<PP_Bool>(2));
  REQUIRE(image != 0);
  // Create compares the flag with PP_TRUE, so the 2 passed above is recorded as the closing 0.
  CHECK(browser.state().CountCalls("PPB_ImageData_Create 1 0 0") == 1);
  PluginCore::GetInterface()->ReleaseResource(image);
}

// Tests of the resource wrappers: reference counting, the 2D context and the
// image buffer.
#include "ppapi/cpp/resource.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

#include "ppapi/c/ppb_graphics_2d.h"

#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/testing/death_test.h"
#include "ppapi/cpp/testing/fake_browser.h"
#include "ppapi/cpp/url_loader.h"

using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// Drives the resource wrappers against a fake browser and reads its reference table after the
// steps that should change a count, or should leave it alone. In these cases the browser is
// declared first, then the module, then the wrappers. Destruction runs the other way, so a wrapper
// can still reach the core interface when it gives its reference back. The callback counter is
// shared by the cases, so those that read it set it to zero first.
int g_callbacks = 0;
void CountCallback(void*, int32_t) { ++g_callbacks; }

// Exposes PassRefFromConstructor for the fatal-check test.
class Adopter : public pp::Resource {
 public:
  void Adopt(PP_Resource resource) { PassRefFromConstructor(resource); }
};

}  // namespace

TEST_CASE("resource wrappers count references") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  // The seeded 1 stands for a reference held outside the wrappers, so a count below is 1 plus the
  // references that wrappers took.
  browser.resource_refs[5] = 1;
  browser.resource_refs[6] = 1;
  {
    pp::Resource a(5);
    CHECK(browser.resource_refs[5] == 2);
    {
      pp::Resource copy(a);
      CHECK(browser.resource_refs[5] == 3);
    }
    CHECK(browser.resource_refs[5] == 2);
    // The count goes 2, 3, 2: the reference is added before the old one is released.
    a = a;
    CHECK(browser.resource_refs[5] == 2);
    pp::Resource b(6);
    // Resource 5 drops from 2 to the seeded 1, while 6 now counts the seed, b and a, which makes
    // 3.
    a = b;
    CHECK(browser.resource_refs[5] == 1);
    CHECK(browser.resource_refs[6] == 3);
    PP_Resource detached = b.detach();
    CHECK(detached == 6);
    CHECK(b.is_null());
    CHECK(browser.resource_refs[6] == 3);
    // Since b is null it will not release this reference, so the test drops it by hand: 3 becomes
    // 2, and the destructor of a leaves the seeded 1.
    browser.resource_refs[6]--;  // the detached reference goes elsewhere
    // Handle 0 returns early from AddRef and Release, so making, copying and destroying these two
    // does not reach the core interface.
    pp::Resource none(0);
    pp::Resource none_copy(none);
    CHECK(none_copy.is_null());
  }
  CHECK(browser.resource_refs[5] == 1);
  CHECK(browser.resource_refs[6] == 1);
  CHECK(browser.bad_resource_calls == 0);
}

namespace {

// Assigns |wrapper| to itself through a second name.
template <typename Wrapper>
void AssignToItself(Wrapper* wrapper) {
  const Wrapper& same = *wrapper;
  *wrapper = same;
}

}  // namespace

TEST_CASE("a wrapper assigned to itself keeps its last reference") {
  // The wrapper holds the only reference: releasing before adding would
  // free the resource in the middle of the assignment.
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  struct Case {
    const char* name;
    // Makes a wrapper with a single reference, assigns it to itself and returns the handle. The
    // wrapper dies on return, so the loop below sees the count after destruction.
    std::function<PP_Resource()> assign_to_itself;
  };
  const Case kCases[] = {
      {"pp::Resource",
       [&] {
         // Seeding gives 1, the constructor makes it 2, and the decrement leaves the wrapper as
         // the sole owner.
         browser.resource_refs[7] = 1;
         pp::Resource resource(7);
         browser.resource_refs[7]--;  // the caller's reference goes away
         AssignToItself(&resource);
         CHECK(browser.resource_refs[7] == 1);
         return resource.pp_resource();
       }},
      {"pp::Graphics2D",
       [&] {
         // No decrement is needed here: the context takes over the reference that came with its
         // creation and so starts at 1.
         pp::Graphics2D context(&instance, pp::Size(4, 4), false);
         REQUIRE(browser.resource_refs[context.pp_resource()] == 1);
         AssignToItself(&context);
         CHECK(browser.resource_refs[context.pp_resource()] == 1);
         return context.pp_resource();
       }},
      {"pp::ImageData",
       [&] {
         pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                             pp::Size(4, 4), false);
         REQUIRE(browser.resource_refs[image.pp_resource()] == 1);
         AssignToItself(&image);
         CHECK(browser.resource_refs[image.pp_resource()] == 1);
         // The count speaks for the handle alone; this shows that the image's pixel address came
         // through the assignment too.
         CHECK(image.data() != nullptr);
         return image.pp_resource();
       }},
      {"pp::URLLoader",
       [&] {
         browser.resource_refs[8] = 1;
         pp::URLLoader loader(8);
         browser.resource_refs[8]--;  // the caller's reference goes away
         AssignToItself(&loader);
         CHECK(browser.resource_refs[8] == 1);
         return loader.pp_resource();
       }},
  };
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    CAPTURE(case_name);
    const PP_Resource resource = c.assign_to_itself();
    // For a null handle the count below would prove nothing, because no reference is taken for 0.
    CHECK(resource != 0);
    CHECK(browser.resource_refs[resource] == 0);  // released at scope end
    CHECK(browser.bad_resource_calls == 0);
  }
}

TEST_CASE("taking over a reference twice is fatal") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  // Adopting adds nothing to the count, so the reference that the adopter gives back at the end
  // has to be seeded here.
  browser.resource_refs[8] = 2;
  Adopter adopter;
  adopter.Adopt(8);
  // The failing check ends the process, so the second Adopt runs in a child. The adopter out here
  // keeps its first reference and releases it normally.
  pp_testing::DeathResult death =
      pp_testing::RunInChild([&] { adopter.Adopt(8); });
  CHECK(death.aborted);
  // Position 0 means that the message starts with the path. The line number that follows it is not
  // compared, so moving the check within its file does not break this test.
  CHECK(death.first_line.find("ppapi/cpp/resource.cc:") == 0);
  CHECK(death.first_line.find(
            ": void pp::Resource::PassRefFromConstructor(PP_Resource): "
            "Assertion `!pp_resource_' failed.\n") != std::string::npos);
}

TEST_CASE("a 2D context takes over the browser's reference") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  // Declared outside the inner scope so that the count can still be read once the wrappers are
  // gone.
  PP_Resource handle;
  {
    pp::Graphics2D context(&instance, pp::Size(300, 200), false);
    REQUIRE_FALSE(context.is_null());
    handle = context.pp_resource();
    CHECK(browser.resource_refs[handle] == 1);
    CHECK(context.size() == pp::Size(300, 200));
    pp::Graphics2D copy = context;
    CHECK(copy.size() == pp::Size(300, 200));
    CHECK(browser.resource_refs[handle] == 2);

    pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                        pp::Size(300, 200), false);
    context.PaintImageData(image, pp::Point(0, 0));
    REQUIRE(browser.paints.size() == 1);
    CHECK(browser.paints[0].image == image.pp_resource());
    CHECK_FALSE(browser.paints[0].has_src_rect);
    context.PaintImageData(image, pp::Point(1, 2), pp::Rect(0, 0, 5, 5));
    CHECK(browser.paints[1].has_src_rect);
    CHECK(browser.paints[1].top_left.y == 2);

    CHECK(context.Flush(pp::CompletionCallback(&CountCallback, nullptr)) ==
          PP_OK_COMPLETIONPENDING);
    // Cleared between the Flush and its completion, the counter holds just the calls that
    // CompleteFlush makes.
    g_callbacks = 0;
    CHECK(browser.CompleteFlush(PP_OK));
    CHECK(g_callbacks == 1);

    // The handle has to be read first: ReplaceContents leaves the image null, and its count could
    // no longer be looked up.
    PP_Resource image_handle = image.pp_resource();
    context.ReplaceContents(&image);
    CHECK(image.is_null());
    CHECK(image.data() == nullptr);
    CHECK(browser.resource_refs[image_handle] == 0);
  }
  // The context and its copy held one reference each, so the count falls from 2 to 0.
  CHECK(browser.resource_refs[handle] == 0);
  CHECK(browser.bad_resource_calls == 0);
}

TEST_CASE("a refused context is null") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  pp::Graphics2D context(&instance, pp::Size(0, 0), false);
  CHECK(context.is_null());
  CHECK(context.size() == pp::Size(0, 0));
}

TEST_CASE("Flush without the graphics interface") {
  FakeBrowser browser;
  // Withheld before the module exists, so that no lookup during the case can find the interface.
  browser.withheld.insert(PPB_GRAPHICS_2D_INTERFACE);
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  pp::Graphics2D context(&instance, pp::Size(10, 10), false);
  CHECK(context.is_null());
  g_callbacks = 0;
  // The failure is reported through the return value alone: the callback is not run, and no flush
  // is recorded in the browser.
  CHECK(context.Flush(pp::CompletionCallback(&CountCallback, nullptr)) == -6);
  CHECK(g_callbacks == 0);
  CHECK(browser.flushes.empty());
}

TEST_CASE("image data") {
  // doctest runs this body again for each subcase, so every one starts with a fresh browser, and
  // the checks after the last subcase apply to all of them.
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);

  SUBCASE("described and mapped") {
    pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                        pp::Size(100, 50), true);
    REQUIRE_FALSE(image.is_null());
    CHECK(image.size() == pp::Size(100, 50));
    // 100 pixels of 4 bytes each make a row of 400 bytes.
    CHECK(image.stride() == 400);
    REQUIRE(image.data() != nullptr);
    char* base = static_cast<char*>(image.data());
    // Row 3 starts at 3 * 400 = 1200, and column 2 adds 2 * 4 = 8 bytes, which gives 1208.
    CHECK(reinterpret_cast<char*>(image.GetAddr32(pp::Point(2, 3))) ==
          base + 1208);
    pp::ImageData copy(image);
    // A copy shares the pixels of the original and does not duplicate them; just the reference
    // count grows.
    CHECK(copy.data() == image.data());
    CHECK(browser.resource_refs[image.pp_resource()] == 2);
  }
  SUBCASE("a refused size is null") {
    pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                        pp::Size(0, 0), false);
    CHECK(image.is_null());
    CHECK(image.data() == nullptr);
    CHECK(image.size() == pp::Size(0, 0));
  }
  SUBCASE("an unusable description gives the reference back") {
    browser.describe_negative_stride = true;
    pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                        pp::Size(4, 4), false);
    CHECK(image.is_null());
    CHECK(image.data() == nullptr);
    // The null image no longer tells its handle, so the count is looked up by number.
    CHECK(browser.resource_refs[100] == 0);
  }
  SUBCASE("taking over a handle") {
    PP_Resource handle = 0;
    {
      pp::ImageData made(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                         pp::Size(4, 4), false);
      // Detaching moves the reference out, so the destruction of the first image does not release
      // it. PassRef then takes it over without adding one, and the count stays 1.
      handle = made.detach();
    }
    pp::ImageData adopted(pp::PassRef(), handle);
    CHECK(browser.resource_refs[handle] == 1);
    CHECK(adopted.size() == pp::Size(4, 4));
  }
  CHECK(pp::ImageData::GetNativeImageDataFormat() ==
        PP_IMAGEDATAFORMAT_BGRA_PREMUL);
  CHECK(browser.bad_resource_calls == 0);
}

TEST_CASE("image data without the interface") {
  FakeBrowser browser;
  browser.withheld.insert(PPB_IMAGEDATA_INTERFACE);
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(4, 4),
                      false);
  CHECK(image.is_null());
  // With no interface to ask, the query answers 0.
  CHECK(pp::ImageData::GetNativeImageDataFormat() == 0);
}

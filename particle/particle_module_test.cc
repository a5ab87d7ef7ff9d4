// Tests of the particle module, instance and script object against the fake
// browser: script results, flush pacing, view changes, argument conversion
// and the lifetime of objects that outlive their instance.
#include "particle/particle_module.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

#include "particle/particle_pp_instance_sse2.h"
#include "particle/scalar_kernel.h"
#include "particle/sse2_kernel.h"
#include "particle/step_engine.h"
#include "particle/vector_support.h"
#include "platform/random.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/cpp/testing/fake_browser.h"
#include "ppapi/cpp/var.h"

using particle_pp::ParticlePpInstance;
using pp::Var;
using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// The handle a Page registers its instance under. Lookups and view changes must pass the same one;
// tests without a Page use other numbers.
constexpr PP_Instance kHandle = 1;

// A page with one embedding of the module and its script object.
struct Page {
  // Declaration order matters: the module is built with the browser's address, and members are
  // destroyed in reverse, so the script object's reference is released while module and browser
  // still exist.
  FakeBrowser browser;
  ScopedFakeModule module{&browser};
  const PPP_Instance* table = nullptr;
  Var object;

  // |argn| and |argv|: the embed attributes, names and values.
  explicit Page(std::vector<const char*> argn = {},
                std::vector<const char*> argv = {}) {
    // Every page starts from the same random state, so a test sees the same draws on each run,
    // whatever ran before it.
    vesk::SetRandState(1);
    // The instance is driven through the C function table, as a browser would drive it, so the
    // tests cover the path from the C entry points to the C++ objects.
    table = static_cast<const PPP_Instance*>(
        PPP_GetInterface(PPP_INSTANCE_INTERFACE));
    REQUIRE(table != nullptr);
    // DidCreate takes a single count for both arrays, so a name without a value would make it read
    // past the shorter one.
    REQUIRE(argn.size() == argv.size());
    REQUIRE(table->DidCreate(kHandle, static_cast<uint32_t>(argn.size()),
                             argn.empty() ? nullptr : argn.data(),
                             argv.empty() ? nullptr : argv.data()) ==
            PP_TRUE);
    // The returned reference already belongs to the caller, so it is adopted rather than added to.
    // An extra reference would keep the object alive after this Var goes and break the count of 1
    // expected in the last test.
    object = Var(Var::AdoptRef(), table->GetInstanceObject(kHandle));
    REQUIRE(object.IsObject());
  }

  // Looks the instance up afresh on each call instead of keeping a pointer, so after DidDestroy it
  // gives null rather than a dangling pointer. The cast is unchecked and relies on the module
  // making nothing but particle instances.
  ParticlePpInstance* instance() {
    return static_cast<ParticlePpInstance*>(
        pp::Module::Get()->InstanceForPPInstance(kHandle));
  }

  // The same rectangle serves as position and clip, so the whole view counts as visible.
  void View(int32_t width, int32_t height) {
    PP_Rect position = PP_MakeRectFromXYWH(0, 0, width, height);
    table->DidChangeView(kHandle, &position, &position);
  }

  // Also checks that no exception was raised. Error codes such as 3.0 and 4.0, and the undefined
  // result of a dead instance, must therefore arrive as plain return values. The arguments are
  // taken by value because the call wants a modifiable array.
  Var Call(const char* method, std::vector<Var> args) {
    Var exception;
    Var result = object.Call(Var(method), static_cast<uint32_t>(args.size()),
                             args.data(), &exception);
    CHECK(exception.IsUndefined());
    return result;
  }

  Var Init(Var count) { return Call("init", {count}); }
  // The arguments are x, y, force, trails and kernel choice. x is passed as a double and y as an
  // int32, so both kinds of script number go through the conversion; the kernels then see 100.0f,
  // 80.0f and 500.0f.
  Var Paint(bool sse2, bool keep_trails = false) {
    return Call("paint", {Var(100.0), Var(int32_t{80}), Var(500.0),
                          Var(keep_trails), Var(sse2)});
  }
};

// Copies the pixels, so a later paint cannot change what a test has saved. It needs a pixel
// buffer, hence an earlier view that was not empty, and reads the rows as lying end to end without
// padding.
std::vector<uint32_t> Frame(const ParticlePpInstance* instance) {
  const pp::ImageData* image = instance->pixel_buffer();
  const auto* pixels = static_cast<const uint32_t*>(image->data());
  return std::vector<uint32_t>(pixels, pixels + image->size().width() *
                                                    image->size().height());
}

}  // namespace

TEST_CASE("the module makes SSE2 instances") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  REQUIRE(module.init_result() == 0);
  // Made directly rather than through DidCreate, so the test owns the instance and deletes it
  // while the module still exists.
  pp::Instance* instance = pp::Module::Get()->CreateInstance(5);
  CHECK(dynamic_cast<particle_pp::ParticlePpInstanceSSE2*>(instance) !=
        nullptr);
  delete instance;
}

TEST_CASE("init makes the store or reports its arguments") {
  Page page;
  // 3.0 is init's answer to a wrong argument count, here none and two instead of one. Neither call
  // may leave a store behind.
  CHECK(page.Call("init", {}).AsDouble() == 3.0);
  CHECK(page.Call("init", {Var(int32_t{1}), Var(int32_t{2})}).AsDouble() ==
        3.0);
  CHECK(page.instance()->particles() == nullptr);

  Var result = page.Init(Var(int32_t{10}));
  REQUIRE(result.IsBool());
  CHECK(result.AsBool());
  CHECK(page.instance()->particle_count() == 10);
  // Each particle takes 8 floats, so 10 particles make 80.
  CHECK(page.instance()->particles()->size() == 80);

  // A fractional count is cut towards zero: 2.9 gives 2 particles and 16 floats. A second init
  // replaces the store of 10 instead of adding to it.
  CHECK(page.Init(Var(2.9)).AsBool());
  CHECK(page.instance()->particle_count() == 2);
  CHECK(page.instance()->particles()->size() == 16);

  // Zero is a valid count and succeeds with no particles, unlike the negative count refused in the
  // next test.
  CHECK(page.Init(Var(int32_t{0})).AsBool());
  CHECK(page.instance()->particle_count() == 0);
}

TEST_CASE("a count the store cannot hold is refused and changes nothing") {
  Page page;
  REQUIRE(page.Init(Var(int32_t{3})).AsBool());
  const std::vector<float> before = *page.instance()->particles();
  struct Case {
    const char* what;
    Var count;
  };
  // Built after the page because a string Var is created through the browser's interfaces; it is
  // also destroyed before them. 134217728 is 2^27, and at 8 floats of 4 bytes each that comes to
  // 2^32 bytes, one more than 32 bits can count.
  const Case kCases[] = {
      {"negative", Var(int32_t{-1})},
      {"one above the limit", Var(int32_t{134217728})},
      {"largest int32", Var(int32_t{2147483647})},
      {"a double out of range", Var(3e10)},
      {"not a number (string)", Var("20000")},
      {"not a number (bool)", Var(true)},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    Var result = page.Init(c.count);
    // A refusal may be either false or 3.0, and the test does not fix which one a given case gets.
    // A result of true fails.
    CHECK((result.IsBool() ? !result.AsBool() : result.AsDouble() == 3.0));
    CHECK(page.instance()->particle_count() == 3);
    CHECK(*page.instance()->particles() == before);
  }
}

TEST_CASE("paint: 1.0, then 0.0 while the flush is pending") {
  Page page;
  CHECK(page.Paint(true).AsDouble() == 0.0);  // no context yet
  page.View(300, 200);
  REQUIRE(page.Init(Var(int32_t{50})).AsBool());
  const std::vector<float> start = *page.instance()->particles();

  CHECK(page.Paint(true).AsDouble() == 1.0);
  CHECK(page.instance()->flush_pending());
  const std::vector<float> after_first = *page.instance()->particles();
  CHECK(after_first != start);

  // While a flush is pending, paint still steps the particles and paints the frame but starts no
  // second flush; 0.0 reports that. The other kernel is used here, so the pending state is shown
  // to be shared by both.
  CHECK(page.Paint(false).AsDouble() == 0.0);
  CHECK(*page.instance()->particles() != after_first);  // still moved
  CHECK(page.browser.flushes.size() == 1);
  CHECK(page.browser.paints.size() == 2);  // both frames painted

  REQUIRE(page.browser.CompleteFlush(PP_OK));
  CHECK_FALSE(page.instance()->flush_pending());
  CHECK(page.Paint(true).AsDouble() == 1.0);

  // A failed flush completion also allows the next flush.
  REQUIRE(page.browser.CompleteFlush(PP_ERROR_FAILED));
  CHECK(page.Paint(true).AsDouble() == 1.0);
}

TEST_CASE("a refused flush does not hold back later frames") {
  Page page;
  page.View(50, 50);
  REQUIRE(page.Init(Var(int32_t{5})).AsBool());
  // The flush now fails at once, so no completion will follow to clear the pending flag. Were the
  // flag left set, every later paint would return 0.0.
  page.browser.flush_result = PP_ERROR_BADRESOURCE;
  CHECK(page.Paint(true).AsDouble() == 0.0);
  CHECK_FALSE(page.instance()->flush_pending());
  page.browser.flush_result = PP_OK_COMPLETIONPENDING;
  CHECK(page.Paint(true).AsDouble() == 1.0);
  CHECK(page.instance()->flush_pending());
}

TEST_CASE("paint with the wrong number of arguments changes nothing") {
  Page page;
  page.View(64, 48);
  REQUIRE(page.Init(Var(int32_t{20})).AsBool());
  REQUIRE(page.Paint(false).AsDouble() == 1.0);
  const std::vector<float> particles = *page.instance()->particles();
  const std::vector<uint32_t> frame = Frame(page.instance());
  // The counts lie on both sides of the required five. 4.0 is paint's own code for this, distinct
  // from init's 3.0.
  for (int count : {0, 4, 6}) {
    CAPTURE(count);
    std::vector<Var> args(count, Var(1.0));
    CHECK(page.Call("paint", args).AsDouble() == 4.0);
  }
  CHECK(*page.instance()->particles() == particles);
  CHECK(Frame(page.instance()) == frame);
  // The one paint is the valid call above, so the refused calls returned before reaching the
  // browser.
  CHECK(page.browser.paints.size() == 1);
}

TEST_CASE("unknown methods and names that are not strings") {
  Page page;
  Var exception;
  Var result = page.object.Call(Var("dance"), &exception);
  CHECK(result.IsUndefined());
  CHECK(exception.IsUndefined());
  CHECK(page.object.Call(Var(int32_t{1}), &exception).IsUndefined());
  CHECK(page.object.HasMethod(Var("paint")));
  CHECK(page.object.HasMethod(Var("init")));
  // Method names are matched with regard to case.
  CHECK_FALSE(page.object.HasMethod(Var("Paint")));
  CHECK_FALSE(page.object.HasMethod(Var(int32_t{0})));
  // Properties are those of the base: none, with its exception.
  page.object.GetProperty(Var("init"), &exception);
  CHECK(exception.AsString() == "Property does not exist on ScriptableObject");
}

TEST_CASE("paint picks the kernel by its last argument") {
  for (bool sse2 : {false, true}) {
    CAPTURE(sse2);
    Page page;
    page.View(120, 90);
    // 13 particles are three groups of four and one left over, so the four-wide kernel also has a
    // remainder to step.
    REQUIRE(page.Init(Var(int32_t{13})).AsBool());
    std::vector<float> expected = *page.instance()->particles();
    // With trails kept, the step takes the previous frame as input, so the expected frame needs
    // the same starting pixels as the page's new buffer.
    std::vector<uint32_t> expected_frame(120 * 90, 0x5A5A5A5Au);
    // A step draws random numbers to shift its centre. The state is saved before paint and
    // restored afterwards, so the direct kernel call repeats the same draws and must match
    // exactly.
    const uint64_t state = vesk::RandState();
    REQUIRE(page.Paint(sse2, true).AsDouble() == 1.0);
    vesk::SetRandState(state);
    if (sse2) {
      particle_pp::SSE2UpdateAndDraw(&expected, expected_frame.data(), 120, 90,
                                     100.0f, 80.0f, 500.0f, true);
    } else {
      particle_pp::ScalarUpdateAndDraw(&expected, expected_frame.data(), 120,
                                       90, 100.0f, 80.0f, 500.0f, true);
    }
    CHECK(*page.instance()->particles() == expected);
    CHECK(Frame(page.instance()) == expected_frame);
  }
}

TEST_CASE("the threads and simd attributes choose how paint steps") {
  struct Case {
    std::vector<const char*> argn, argv;
    int threads;  // 0: the default
    bool forced_sse2;
  };
  // The last case gives values that are neither a number nor a known width; both settings then
  // fall back to their defaults, as if the attributes were absent.
  const Case kCases[] = {
      {{}, {}, 0, false},
      {{"threads", "simd"}, {"1", "sse2"}, 1, true},
      {{"threads", "simd"}, {"3", "sse2"}, 3, true},
      {{"threads"}, {"5"}, 5, false},
      {{"threads", "simd"}, {"lots", "wide"}, 0, false},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.argn.size());
    CAPTURE(c.threads);
    Page page(c.argn, c.argv);
    const particle_pp::StepSettings& settings =
        page.instance()->step_settings();
    CHECK(settings.threads ==
          (c.threads == 0 ? particle_pp::DefaultStepThreads() : c.threads));
    // The widest choice depends on the processor running the test, so it is asked for rather than
    // written down.
    CHECK(settings.width == (c.forced_sse2 ? particle_pp::VectorWidth::kSSE2
                                           : particle_pp::BestVectorWidth()));
    // Whatever the settings, both kernels give the single-threaded bits.
    for (bool sse2 : {false, true}) {
      CAPTURE(sse2);
      page.View(120, 90);
      // 1003 is 62 groups of sixteen and 11 over, or 250 groups of four and 3 over, so each width
      // leaves a remainder.
      REQUIRE(page.Init(Var(int32_t{1003})).AsBool());
      std::vector<float> expected = *page.instance()->particles();
      // Read from the page instead of assumed: on the second pass the view has the same size, so
      // the buffer still holds the frame painted by the first.
      std::vector<uint32_t> expected_frame = Frame(page.instance());
      const uint64_t state = vesk::RandState();
      // The result is not checked because it differs between passes: the first flush is never
      // completed, so the second paint returns 0.0 although it still steps and draws.
      page.Paint(sse2, true);
      vesk::SetRandState(state);
      if (sse2) {
        particle_pp::SSE2UpdateAndDraw(&expected, expected_frame.data(), 120,
                                       90, 100.0f, 80.0f, 500.0f, true);
      } else {
        particle_pp::ScalarUpdateAndDraw(&expected, expected_frame.data(), 120,
                                         90, 100.0f, 80.0f, 500.0f, true);
      }
      CHECK(*page.instance()->particles() == expected);
      CHECK(Frame(page.instance()) == expected_frame);
    }
  }
}

TEST_CASE("the base instance has no SSE2 kernel") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  // Constructed directly, since the module makes the SSE2 kind. 2.0 reports the absent kernel, and
  // the store must stay as it was.
  ParticlePpInstance instance(9);
  REQUIRE(instance.InitParticles(4).AsBool());
  const std::vector<float> before = *instance.particles();
  CHECK(instance.UpdateAndDrawSSE2(1.0f, 1.0f, 1.0f, false).AsDouble() == 2.0);
  CHECK(*instance.particles() == before);
}

TEST_CASE("arguments of the wrong type do not stop paint") {
  Page page;
  page.View(40, 30);
  REQUIRE(page.Init(Var(int32_t{5})).AsBool());
  const std::vector<float> before = *page.instance()->particles();
  // Strings and numbers in the wrong places read as 0.0 and false.
  Var result = page.Call("paint", {Var("10"), Var(Var::Null()), Var(),
                                   Var(int32_t{1}), Var("yes")});
  CHECK(result.AsDouble() == 1.0);
  // A force of 0.0 gives no pull, so this change comes from the velocities the particles already
  // had: each position moves by its velocity, which is then damped.
  CHECK(*page.instance()->particles() != before);
}

TEST_CASE("view changes keep or replace the context and the buffer") {
  Page page;
  page.View(0, 0);  // a first empty view makes nothing
  CHECK(page.instance()->graphics_2d_context() == nullptr);
  CHECK(page.instance()->pixel_buffer() == nullptr);

  page.View(300, 200);
  const pp::Graphics2D* context = page.instance()->graphics_2d_context();
  REQUIRE(context != nullptr);
  // Handles are kept for the comparisons below because a view change may destroy the objects
  // behind the pointers.
  const PP_Resource context_handle = context->pp_resource();
  const PP_Resource image_handle =
      page.instance()->pixel_buffer()->pp_resource();
  CHECK(page.browser.bound == std::vector<PP_Resource>{context_handle});
  CHECK(page.instance()->pixel_buffer()->size() == pp::Size(300, 200));

  REQUIRE(page.Init(Var(int32_t{30})).AsBool());
  REQUIRE(page.Paint(true).AsDouble() == 1.0);
  const std::vector<uint32_t> frame = Frame(page.instance());

  // A view of unchanged size must keep context, buffer and pixels; otherwise the trails drawn so
  // far would be lost.
  page.View(300, 200);
  CHECK(page.instance()->graphics_2d_context()->pp_resource() ==
        context_handle);
  CHECK(page.instance()->pixel_buffer()->pp_resource() == image_handle);
  CHECK(Frame(page.instance()) == frame);

  // One pixel of extra width is enough to replace both context and buffer.
  page.View(301, 200);
  CHECK(page.instance()->graphics_2d_context()->pp_resource() !=
        context_handle);
  CHECK(page.instance()->pixel_buffer()->pp_resource() != image_handle);
  CHECK(page.instance()->pixel_buffer()->size() == pp::Size(301, 200));
  // The old context and buffer were given back.
  CHECK(page.browser.resource_refs[context_handle] == 0);
  CHECK(page.browser.resource_refs[image_handle] == 0);
  CHECK(page.browser.bad_resource_calls == 0);
}

TEST_CASE("a context that cannot be bound stays in place") {
  Page page;
  page.browser.bind_result = false;
  page.View(20, 20);
  REQUIRE(page.instance()->graphics_2d_context() != nullptr);
  REQUIRE(page.Init(Var(int32_t{2})).AsBool());
  // Paint still reports a started flush, so a failed bind neither discards the context nor blocks
  // drawing.
  CHECK(page.Paint(false).AsDouble() == 1.0);
}

TEST_CASE("objects and completions that outlive the instance are harmless") {
  Page page;
  page.View(30, 30);
  REQUIRE(page.Init(Var(int32_t{4})).AsBool());
  REQUIRE(page.Paint(true).AsDouble() == 1.0);
  // Destroys the instance while a flush is pending and the page still holds the script object, the
  // two things that could reach back to it.
  page.table->DidDestroy(kHandle);
  CHECK(page.instance() == nullptr);
  // The pending flush completes after the instance has gone.
  CHECK(page.browser.CompleteFlush(PP_OK));
  // The script object is still alive but has no instance behind it, so its methods give undefined
  // and, as Call checks, no exception.
  CHECK(page.Paint(true).IsUndefined());
  CHECK(page.Init(Var(int32_t{1})).IsUndefined());
  // Everything the instance held was given back.
  for (const auto& entry : page.browser.resource_refs) {
    CAPTURE(entry.first);
    CHECK(entry.second == 0);
  }
}

TEST_CASE("the script object lives until its last reference goes") {
  Page page;
  pp_testing::FakeObjectRecord* record =
      page.browser.ObjectRecord(page.object.pp_var());
  REQUIRE(record != nullptr);
  // The page's adopted reference is the sole one; the instance adds none to the count.
  CHECK(record->ref_count == 1);
  {
    Var copy = page.object;
    CHECK(record->ref_count == 2);
  }
  // Drops the last reference before the instance is destroyed, the reverse of the order in the
  // test above. The object must be deallocated exactly once, and DidDestroy must then cope with
  // its absence.
  page.object = Var();
  CHECK(record->deallocations == 1);
  page.table->DidDestroy(kHandle);
}

// End-to-end tests of the particle module (both flavours; the 32-bit one
// under qemu-i386 where the kernel cannot run it) driven through the host
// as a page would: script calls on its object, frames, resizes, and
// identical runs. The 32-bit cases are kept small: the emulator is slow.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics/frame_sink.h"
#include "host/headless/headless_run.h"
#include "host/browser/module_session.h"
#include "host/headless/page_script.h"
#include "host/browser/script_object_client.h"
#include "host/testing/module_session_test_support.h"

namespace vesk_host {
namespace {

const char* const kFlavours[] = {
    "particle_module",
#if defined(VESK_HOST_TEST_I386)
    "particle_module_i386",
#endif
};

using module_session_test::BinPath;

ScriptValue S(const char* text) { return ScriptValue::String(text); }
ScriptValue D(double value) { return ScriptValue::Double(value); }
ScriptValue B(bool value) { return ScriptValue::Bool(value); }
ScriptValue I(int32_t value) { return ScriptValue::Int32(value); }

// A particle module with one instance and its script object.
struct Particles : module_session_test::ScriptedModule {
  explicit Particles(const char* flavour, bool deliver_completions = true)
      : ScriptedModule(BinPath(flavour), deliver_completions) {}

  ScriptResult Paint(double x, double y, bool sse2, bool trails = true) {
    return Call("paint", {D(x), D(y), D(200.0), B(trails), B(sse2)});
  }
  std::shared_ptr<Graphics2D> Context() {
    return browser().state().compositor().bound(instance);
  }
  // The pixels of the frame now shown.
  std::vector<uint32_t> Shown() {
    std::shared_ptr<Graphics2D> context = Context();
    REQUIRE(context.get() != nullptr);
    return context->frame().pixels;
  }
};

using module_session_test::CheckAnswer;

TEST_CASE("the particle object answers init, paint and unknown methods") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Particles module(flavour);
    module.View(120, 80);
    CheckAnswer(module.Call("init", {I(500)}), B(true));
    // A double count is truncated toward zero.
    CheckAnswer(module.Call("init", {D(300.9)}), B(true));
    struct Case {
      const char* what;
      const char* method;
      std::vector<ScriptValue> arguments;
      ScriptValue expected;
    };
    const Case kCases[] = {
        {"init without an argument", "init", {}, D(3.0)},
        {"init with two", "init", {I(1), I(2)}, D(3.0)},
        {"paint with four", "paint", {D(1), D(2), D(3), B(true)}, D(4.0)},
        {"paint with six",
         "paint",
         {D(1), D(2), D(3), B(true), B(true), B(true)},
         D(4.0)},
        {"paint with none", "paint", {}, D(4.0)},
        {"an unknown method", "fly", {I(1)}, ScriptValue::Undefined()},
        {"a method named like a property",
         "paint ",
         {},
         ScriptValue::Undefined()},
        {"paint with five",
         "paint",
         {D(60), D(40), D(100), B(false), B(true)},
         D(1.0)},
    };
    for (const Case& c : kCases) {
      CAPTURE(c.what);
      CheckAnswer(module.Call(c.method, c.arguments), c.expected);
    }
    // A method name that is not a string names nothing.
    CheckAnswer(module.object->Call(I(7), {}), ScriptValue::Undefined());

    CheckAnswer(module.object->HasMethod(S("paint")), B(true));
    CheckAnswer(module.object->HasMethod(S("init")), B(true));
    CheckAnswer(module.object->HasMethod(S("fly")), B(false));
    CheckAnswer(module.object->HasMethod(I(1)), B(false));
    CheckAnswer(module.object->HasProperty(S("paint")), B(false));
    // Properties do not exist on the object: reading one throws.
    ScriptResult property = module.object->GetProperty(S("count"));
    CHECK(property.ok());
    CHECK(property.value.is_undefined());
    CHECK(property.exception.type == ScriptValue::Type::kString);
    std::vector<ScriptValue> names = {S("stale")};
    ScriptResult listed = module.object->GetAllPropertyNames(&names);
    CHECK(listed.ok());
    CHECK(listed.value == I(0));
    CHECK(names.empty());
    // Deallocation by the page leaves the object usable.
    CHECK(module.object->Deallocate().ok());
    CheckAnswer(module.Paint(10, 10, true), D(1.0));
  }
}

TEST_CASE("paint answers 0.0 while the flush of the last frame is pending") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Particles module(flavour, /*deliver_completions=*/false);
    // Before any view there is no context: nothing is flushed.
    CheckAnswer(module.Paint(10, 10, true), D(0.0));
    module.View(64, 48);
    CheckAnswer(module.Call("init", {I(200)}), B(true));
    CheckAnswer(module.Paint(30, 20, true), D(1.0));
    CHECK(module.browser().state().pending_completions() == 1);
    std::vector<uint32_t> first = module.Shown();
    CheckAnswer(module.Paint(31, 20, true), D(0.0));
    CheckAnswer(module.Paint(32, 20, false), D(0.0));
    // The frames painted meanwhile were not flushed.
    CHECK(module.Shown() == first);
    CHECK(module.browser().state().pending_completions() == 1);
    CHECK(module.browser().DeliverCompletions() == 1);
    CheckAnswer(module.Paint(33, 20, true), D(1.0));
    CHECK(module.Shown() != first);
    CHECK(module.browser().DeliverCompletions() == 1);
  }
}

TEST_CASE("frames change from step to step and stay inside the view") {
  const char* flavour = kFlavours[0];
  Particles module(flavour);
  module.View(300, 200);
  CheckAnswer(module.Call("init", {I(5000)}), B(true));
  std::vector<uint32_t> previous;
  for (int frame = 0; frame < 6; ++frame) {
    CAPTURE(frame);
    bool sse2 = frame % 2 == 0;
    CheckAnswer(module.Paint(150 + frame * 5, 100, sse2, frame < 3), D(1.0));
    std::shared_ptr<Graphics2D> context = module.Context();
    REQUIRE(context.get() != nullptr);
    CHECK(context->size().width == 300);
    CHECK(context->size().height == 200);
    std::vector<uint32_t> shown = context->frame().pixels;
    REQUIRE(shown.size() == 300u * 200u);
    size_t lit = 0;
    for (uint32_t pixel : shown) {
      if ((pixel & 0x00FFFFFFu) != 0) ++lit;
    }
    CHECK(lit > 1000);
    CHECK(shown != previous);
    previous = shown;
  }
  // The module draws into its image only: the shared memory after the
  // last row (the rounding up to whole allocation units) stays zero.
  int images = 0;
  for (int32_t id = 1; id < 64; ++id) {
    std::shared_ptr<ImageBuffer> image =
        module.browser().state().resources().GetImage(id);
    if (!image) continue;
    ++images;
    const uint32_t* words = image->row(0);
    size_t pixels =
        static_cast<size_t>(image->size().width) * image->size().height;
    size_t words_total = image->shm_size() / 4;
    size_t dirty = 0;
    for (size_t i = pixels; i < words_total; ++i) {
      if (words[i] != 0) ++dirty;
    }
    CHECK(dirty == 0);
  }
  CHECK(images == 1);
}

TEST_CASE("a resize to another size replaces the context, the same size not") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Particles module(flavour);
    module.View(300, 200);
    CheckAnswer(module.Call("init", {I(300)}), B(true));
    CheckAnswer(module.Paint(150, 100, true), D(1.0));
    std::shared_ptr<Graphics2D> first = module.Context();
    REQUIRE(first.get() != nullptr);
    std::vector<uint32_t> shown = module.Shown();

    module.View(300, 200);
    CHECK(module.Context().get() == first.get());
    CHECK(module.Shown() == shown);

    module.View(301, 200);
    std::shared_ptr<Graphics2D> second = module.Context();
    REQUIRE(second.get() != nullptr);
    CHECK(second.get() != first.get());
    CHECK(second->size().width == 301);
    CHECK(second->size().height == 200);
    CheckAnswer(module.Paint(150, 100, true), D(1.0));
    CHECK(module.Shown().size() == 301u * 200u);
  }
}

TEST_CASE("arguments of the wrong type do not stop the module") {
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Particles module(flavour);
    module.View(64, 48);
    CheckAnswer(module.Call("init", {I(100)}), B(true));
    // A count that is not a number is refused like a wrong argument list.
    CheckAnswer(module.Call("init", {S("many")}), D(3.0));
    CheckAnswer(module.Call("init", {B(true)}), D(3.0));
    // Numbers that are not numbers read as 0, flags that are not flags as
    // false: the frame is still stepped and flushed.
    CheckAnswer(module.Call("paint", {S("x"), ScriptValue::Null(), B(true),
                                      D(1.0), S("yes")}),
                D(1.0));
    CheckAnswer(module.Call("paint",
                            {ScriptValue::Undefined(), I(3), I(4), I(1), I(0)}),
                D(1.0));
    // Nothing was lost: the store is the one of the last good init.
    CheckAnswer(module.Paint(32, 24, true), D(1.0));
    CheckAnswer(module.Paint(32, 24, false), D(1.0));
  }
}

TEST_CASE("counts the store cannot hold are refused and change nothing") {
  Particles module(kFlavours[0]);
  module.View(64, 48);
  CheckAnswer(module.Call("init", {I(50)}), B(true));
  for (int32_t count : {-1, 134217728, 2147483647}) {
    CAPTURE(count);
    ScriptResult refused = module.Call("init", {I(count)});
    CHECK(refused.ok());
    CHECK(refused.value == B(false));
  }
  CheckAnswer(module.Paint(32, 24, true), D(1.0));
}

// The frames of a small script, copied after every paint.
std::vector<std::vector<uint32_t>> RunFrames(const char* flavour,
                                             const PageScript& script) {
  std::vector<std::vector<uint32_t>> frames;
  HeadlessOptions options;
  options.module_path = BinPath(flavour);
  options.report = nullptr;
  options.forward_module_stderr = false;
  options.on_frame = [&frames](const HeadlessFrame& frame) {
    frames.push_back(frame.frame->pixels);
  };
  HeadlessResult result = RunHeadless(script, options);
  CAPTURE(result.error);
  CHECK(result.ok);
  CHECK(result.module_exit == "exited with status 0");
  return frames;
}

TEST_CASE("identical scripts give identical frames, in both flavours") {
  PageScript script;
  std::string error;
  REQUIRE(
      ParsePageScript("view 96 64\n"
                      "init 1000\n"
                      "path circle 48 32 20 4 150 1 1\n"
                      "paint 20 20 300 0 1 repeat 2\n"
                      "path line 10 10 80 50 4 150 1 0\n"
                      "paint 70 20 -100 0 0 repeat 2\n",
                      &script, &error));
  std::vector<std::vector<uint32_t>> reference =
      RunFrames(kFlavours[0], script);
  REQUIRE(reference.size() == 12);
  // Every frame differs from the one before: the field moves.
  for (size_t i = 1; i < reference.size(); ++i) {
    CAPTURE(i);
    CHECK(reference[i] != reference[i - 1]);
  }
  // Each kernel is deterministic: a second run gives the same bits.
  CHECK(RunFrames(kFlavours[0], script) == reference);
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    if (flavour == kFlavours[0]) continue;
    std::vector<std::vector<uint32_t>> frames = RunFrames(flavour, script);
    REQUIRE(frames.size() == reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      CAPTURE(i);
      CHECK(frames[i] == reference[i]);
    }
  }
}

}  // namespace
}  // namespace vesk_host

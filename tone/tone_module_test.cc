// Tests of the tone module, instance and script object against the fake
// browser: starting values, clamping and refusal of property values,
// read-only names, argument checks, and the errors reported when the
// browser offers no audio or URL loading. (Loading and playing against a
// real browser are tested end to end with the host.)
#include "tone/tone_module.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ppapi/c/ppp_instance.h"
#include "ppapi/cpp/testing/fake_browser.h"
#include "ppapi/cpp/var.h"
#include "tone/tone_instance.h"

using pp::Var;
using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

constexpr PP_Instance kHandle = 1;

// A page with one embedding of the module and its script object.
struct Page {
  FakeBrowser browser;
  ScopedFakeModule module{&browser};
  const PPP_Instance* table = nullptr;
  Var object;

  Page() {
    table = static_cast<const PPP_Instance*>(
        PPP_GetInterface(PPP_INSTANCE_INTERFACE));
    REQUIRE(table != nullptr);
    REQUIRE(table->DidCreate(kHandle, 0, nullptr, nullptr) == PP_TRUE);
    object = Var(Var::AdoptRef(), table->GetInstanceObject(kHandle));
    REQUIRE(object.IsObject());
  }

  Var Get(const char* name, std::string* exception_text = nullptr) {
    Var exception;
    Var value = object.GetProperty(Var(name), &exception);
    Expect(exception, exception_text);
    return value;
  }

  void Set(const char* name, Var value, std::string* exception_text = nullptr) {
    Var exception;
    object.SetProperty(Var(name), value, &exception);
    Expect(exception, exception_text);
  }

  Var Call(const char* method, std::vector<Var> args,
           std::string* exception_text = nullptr) {
    Var exception;
    Var result = object.Call(Var(method), static_cast<uint32_t>(args.size()),
                             args.data(), &exception);
    Expect(exception, exception_text);
    return result;
  }

  // Without |text| no exception may come; with it, its text is stored
  // (empty when none came).
  static void Expect(const Var& exception, std::string* text) {
    if (text == nullptr) {
      CHECK(exception.IsUndefined());
      return;
    }
    *text = exception.IsString() ? exception.AsString() : "";
  }
};

}  // namespace

TEST_CASE("a new tone starts idle at 440 Hz and a quarter volume") {
  Page page;
  CHECK(page.Get("frequency") == Var(440.0));
  CHECK(page.Get("volume") == Var(0.25));
  CHECK(page.Get("loaded") == Var(false));
  CHECK(page.Get("status") == Var("idle"));
}

TEST_CASE("frequency and volume are clamped to their ranges") {
  struct ClampCase {
    const char* name;
    Var value;
    double stored;
  };
  const ClampCase cases[] = {
      {"frequency", Var(1000.5), 1000.5},
      {"frequency", Var(5), 20.0},
      {"frequency", Var(1e9), 20000.0},
      {"frequency", Var(-3.0), 20.0},
      {"frequency", Var(INFINITY), 20000.0},
      {"volume", Var(0.75), 0.75},
      {"volume", Var(2), 1.0},
      {"volume", Var(-0.5), 0.0},
      {"volume", Var(0), 0.0},
  };
  for (const ClampCase& test : cases) {
    CAPTURE(test.name);
    CAPTURE(test.value.ToDebugString());
    Page page;
    page.Set(test.name, test.value);
    CHECK(page.Get(test.name) == Var(test.stored));
  }
}

TEST_CASE("a value that is not a number raises an exception, changes nothing") {
  const Var bad_values[] = {Var("880"), Var(true), Var(), Var(Var::Null()),
                            Var(NAN)};
  for (const char* name : {"frequency", "volume"}) {
    for (const Var& value : bad_values) {
      CAPTURE(name);
      CAPTURE(value.ToDebugString());
      Page page;
      const Var before = page.Get(name);
      std::string text;
      page.Set(name, value, &text);
      CHECK(text == std::string(name) + " must be a number");
      CHECK(page.Get(name) == before);
    }
  }
}

TEST_CASE("loaded, status and pageLocation are read-only") {
  Page page;
  for (const char* name : {"loaded", "status", "pageLocation"}) {
    std::string text;
    page.Set(name, Var(1), &text);
    CHECK(text == std::string(name) + " is read-only");
  }
  CHECK(page.Get("status") == Var("idle"));
  CHECK(page.Get("loaded") == Var(false));
}

TEST_CASE("the object lists its properties and methods") {
  Page page;
  for (const char* name :
       {"frequency", "volume", "loaded", "status", "pageLocation"}) {
    CHECK(page.object.HasProperty(Var(name), nullptr));
    CHECK_FALSE(page.object.HasMethod(Var(name), nullptr));
  }
  for (const char* name : {"load", "play", "stop"}) {
    CHECK(page.object.HasMethod(Var(name), nullptr));
    CHECK_FALSE(page.object.HasProperty(Var(name), nullptr));
  }
  CHECK_FALSE(page.object.HasProperty(Var("paint"), nullptr));
  CHECK_FALSE(page.object.HasMethod(Var("paint"), nullptr));
  std::vector<Var> names;
  page.object.GetAllPropertyNames(&names, nullptr);
  REQUIRE(names.size() == 5u);
  CHECK(names[0] == Var("frequency"));
  CHECK(names[4] == Var("pageLocation"));
}

TEST_CASE("wrong arguments raise exceptions and start nothing") {
  struct ArgumentCase {
    const char* method;
    std::vector<Var> args;
    const char* text;
  };
  const ArgumentCase cases[] = {
      {"load", {}, "load takes one argument, the URL as a string"},
      {"load", {Var(3)}, "load takes one argument, the URL as a string"},
      {"load",
       {Var("a.txt"), Var("b.txt")},
       "load takes one argument, the URL as a string"},
      {"play", {Var(1)}, "play takes no arguments"},
      {"stop", {Var("now")}, "stop takes no arguments"},
  };
  for (const ArgumentCase& test : cases) {
    CAPTURE(test.method);
    Page page;
    std::string text;
    CHECK(page.Call(test.method, test.args, &text).IsUndefined());
    CHECK(text == test.text);
    CHECK(page.Get("status") == Var("idle"));
  }
}

TEST_CASE("without audio in the browser, play fails and says so") {
  Page page;
  CHECK(page.Call("play", {}) == Var(false));
  CHECK(page.Get("status") == Var("error: the browser offers no audio"));
  // stop ends the error: nothing plays.
  CHECK(page.Call("stop", {}) == Var(true));
  CHECK(page.Get("status") == Var("idle"));
}

TEST_CASE("without URL loading in the browser, load fails and says so") {
  Page page;
  CHECK(page.Call("load", {Var("tone-settings.txt")}) == Var(false));
  const std::string status = page.Get("status").AsString();
  CHECK(status.rfind("error: ", 0) == 0);
  CHECK(page.Get("loaded") == Var(false));
  CHECK(page.Get("frequency") == Var(440.0));
}

TEST_CASE("pageLocation is undefined when the window is not an object") {
  Page page;  // the fake browser's window is a string
  CHECK(page.Get("pageLocation").IsUndefined());
}

TEST_CASE("the script object outlives its instance without touching it") {
  Page page;
  page.table->DidDestroy(kHandle);
  std::string text;
  CHECK(page.Get("frequency", &text).IsUndefined());
  CHECK(text == "the tone module's instance has gone");
  page.Set("volume", Var(0.5), &text);
  CHECK(text == "the tone module's instance has gone");
  CHECK(page.Call("play", {}, &text).IsUndefined());
  CHECK(text == "the tone module's instance has gone");
}

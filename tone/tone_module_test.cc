// Tests of the tone module, instance and script object against the fake
// browser: starting values, clamping and refusal of property values,
// read-only names, argument checks, and the errors reported when the
// browser offers no audio or URL loading, loading a settings file (good,
// bad, too large, failed, replaced, outliving the instance) and playback
// with the samples the audio callback writes.
#include "tone/tone_module.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_audio.h"
#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/cpp/testing/fake_browser.h"
#include "ppapi/cpp/var.h"
#include "tone/settings_load.h"
#include "tone/sine_generator.h"
#include "tone/tone_instance.h"

using pp::Var;
using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;
using tone_pp::SettingsLoad;

namespace {

// Drives the tone module through its C entry points, as a browser would, and reads back what page
// script would see. Each Page owns a fake browser, the module and the script object, and the tests
// act on them through Get, Set and Call. An open stays pending in the fake loader until Complete
// runs its callback, and samples are written when a test calls the stored audio callback itself,
// so the tests decide the order of events. Each case builds its own Page, in the table tests one
// per row, so no setting or resource carries over.
constexpr PP_Instance kHandle = 1;

// Gives the read size as size_t, the type the std::string constructor takes for its length.
size_t SettingsLoadReadBytes() {
  return static_cast<size_t>(SettingsLoad::kReadBytes);
}

// A page with one embedding of the module and its script object.
struct Page {
  // Declaration order matters here: the module is given &browser, so the browser is built first,
  // and |object| comes last so that it is let go while the module and the browser still exist.
  FakeBrowser browser;
  ScopedFakeModule module{&browser};
  const PPP_Instance* table = nullptr;
  Var object;

  // Brings the module up in the order a browser uses: interface table, instance, script object.
  // REQUIRE ends the test at the first step that fails, since the later steps build on it.
  Page() {
    table = static_cast<const PPP_Instance*>(
        PPP_GetInterface(PPP_INSTANCE_INTERFACE));
    REQUIRE(table != nullptr);
    REQUIRE(table->DidCreate(kHandle, 0, nullptr, nullptr) == PP_TRUE);
    // AdoptRef makes the Var take over the reference GetInstanceObject hands out instead of adding
    // a second one, which would never be released.
    object = Var(Var::AdoptRef(), table->GetInstanceObject(kHandle));
    REQUIRE(object.IsObject());
  }

  // Passes the exception on to Expect, so a plain Get also checks that none was raised. Set and
  // Call work the same way; a test that expects an exception must pass |exception_text|.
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

  // The only loader the module made; null when there is none or several.
  pp_testing::FakeLoader* OnlyLoader() {
    // Loaders stay in the fake's map after the module has let go of them, so this counts the
    // loaders made during the test, not just those still in use.
    if (browser.loaders.size() != 1) return nullptr;
    return &browser.loaders.begin()->second;
  }

  // Runs the oldest completion of |loader| with |result|.
  static void Complete(pp_testing::FakeLoader* loader, int32_t result) {
    REQUIRE(loader != nullptr);
    REQUIRE_FALSE(loader->completions.empty());
    // The callback is copied and taken off the list before it runs, because running it may queue
    // another completion on the same loader and change the list.
    PP_CompletionCallback callback = loader->completions.front();
    loader->completions.erase(loader->completions.begin());
    PP_RunCompletionCallback(&callback, result);
  }

  // Loads |body| as the settings file: load(), then the open completes.
  void LoadFile(const std::string& body) {
    // The body is set before load() so that it is there whenever the module starts to read.
    // Callers look at the outcome straight after the single completion below, so the body reads
    // have to finish within it.
    browser.response_body = body;
    REQUIRE(Call("load", {Var("tone-settings.txt")}) == Var(true));
    CHECK(Get("status") == Var("loading"));
    Complete(OnlyLoader(), PP_OK);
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

// DidCreate was given no attributes, so these values come from the module alone; they match
// kStartFrequencyHz and kStartVolume.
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
  // Integers and doubles are mixed because script may pass either. Values outside a range move to
  // its nearer end: 5 becomes 20, 1e9 and infinity become 20000, and a volume of -0.5 becomes 0.
  // Values inside, such as 1000.5, are kept exactly.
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
  // The string "880" is here to show that text is not converted to a number. NaN is a number by
  // type, so it passes the object's IsNumber check and has to be refused by the instance's setter.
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

TEST_CASE("loaded, status, pageLocation and settingsText are read-only") {
  Page page;
  for (const char* name :
       {"loaded", "status", "pageLocation", "settingsText"}) {
    std::string text;
    // The value is a number on purpose: the refusal must come from the name, not from the type of
    // the value.
    page.Set(name, Var(1), &text);
    CHECK(text == std::string(name) + " is read-only");
  }
  CHECK(page.Get("status") == Var("idle"));
  CHECK(page.Get("loaded") == Var(false));
  CHECK(page.Get("settingsText") == Var(""));
}

TEST_CASE("the object lists its properties and methods") {
  Page page;
  for (const char* name : {"frequency", "volume", "loaded", "status",
                           "pageLocation", "settingsText"}) {
    // A null exception pointer is fine for these queries, as the object's overrides ignore it.
    // Each name must answer to exactly one of the two, property or method.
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
  // The list follows the order of the object's name table, so adding or moving a property there
  // changes these checks.
  REQUIRE(names.size() == 6u);
  CHECK(names[0] == Var("frequency"));
  CHECK(names[4] == Var("pageLocation"));
  CHECK(names[5] == Var("settingsText"));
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
    // Wrong arguments give undefined and an exception, whereas a play or load that was called
    // properly but fails gives false and no exception. The unchanged status shows that the call
    // never reached the instance.
    CHECK(page.Call(test.method, test.args, &text).IsUndefined());
    CHECK(text == test.text);
    CHECK(page.Get("status") == Var("idle"));
  }
}

TEST_CASE("without audio in the browser, play fails and says so") {
  Page page;
  // The interfaces are withheld after the instance has been created, so creation succeeds and the
  // failure shows up only when play needs them.
  page.browser.withheld = {PPB_AUDIO_CONFIG_INTERFACE, PPB_AUDIO_INTERFACE};
  CHECK(page.Call("play", {}) == Var(false));
  CHECK(page.Get("status") == Var("error: the browser offers no audio"));
  // stop ends the error: nothing plays.
  CHECK(page.Call("stop", {}) == Var(true));
  CHECK(page.Get("status") == Var("idle"));
}

TEST_CASE("without URL loading in the browser, load fails and says so") {
  Page page;
  page.browser.withheld = {PPB_URLREQUESTINFO_INTERFACE,
                           PPB_URLLOADER_INTERFACE};
  CHECK(page.Call("load", {Var("tone-settings.txt")}) == Var(false));
  const std::string status = page.Get("status").AsString();
  // rfind with position 0 tests for a prefix, so the wording after "error: " is left open.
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
  // Only the instance is destroyed; |page.object| still holds its reference. Reads, writes and
  // calls each have their own path to the instance, so all three are tried, with arguments that
  // would otherwise be accepted.
  page.table->DidDestroy(kHandle);
  std::string text;
  CHECK(page.Get("frequency", &text).IsUndefined());
  CHECK(text == "the tone module's instance has gone");
  page.Set("volume", Var(0.5), &text);
  CHECK(text == "the tone module's instance has gone");
  CHECK(page.Call("play", {}, &text).IsUndefined());
  CHECK(text == "the tone module's instance has gone");
}

TEST_CASE("load asks for the URL with GET and applies the file") {
  Page page;
  page.browser.response_body = "# test\nfrequency=1234.5\nvolume=0.8\n";
  CHECK(page.Call("load", {Var("tone-settings.txt")}) == Var(true));
  CHECK(page.Get("status") == Var("loading"));
  CHECK(page.Get("loaded") == Var(false));
  pp_testing::FakeLoader* loader = page.OnlyLoader();
  REQUIRE(loader != nullptr);
  // The fake keeps request properties by resource, and the loader remembers which request it was
  // opened with, so this follows the link from one to the other.
  const auto& request = page.browser.requests[loader->request];
  CHECK(request.at(PP_URLREQUESTPROPERTY_URL) == "tone-settings.txt");
  CHECK(request.at(PP_URLREQUESTPROPERTY_METHOD) == "GET");
  Page::Complete(loader, PP_OK);
  CHECK(page.Get("status") == Var("idle"));
  CHECK(page.Get("loaded") == Var(true));
  CHECK(page.Get("frequency") == Var(1234.5));
  CHECK(page.Get("volume") == Var(0.8));
  // Done: the loader was let go.
  CHECK(page.browser.resource_refs[page.browser.loaders.begin()->first] == 0);
}

TEST_CASE("a file longer than one read is read to its end") {
  Page page;
  // The first line is a comment three full reads long, so the volume line can be found only by a
  // module that keeps reading after the third. Comparing settingsText with the whole body then
  // catches lost or repeated bytes.
  std::string body(3 * SettingsLoadReadBytes(), '#');
  body += "\nvolume=0.125\n";
  page.LoadFile(body);
  CHECK(page.Get("loaded") == Var(true));
  CHECK(page.Get("volume") == Var(0.125));
  CHECK(page.Get("settingsText") == Var(body));
}

TEST_CASE("a bad file changes nothing and reports the line") {
  Page page;
  page.LoadFile("frequency=880\nvolume=11\n");
  CHECK(page.Get("status") == Var("error: bad settings file: line 2: volume "
                                  "must be 0 to 1"));
  CHECK(page.Get("loaded") == Var(false));
  CHECK(page.Get("frequency") == Var(440.0));
  CHECK(page.Get("volume") == Var(0.25));
  // The text is kept, so a page can show what was wrong with it.
  CHECK(page.Get("settingsText") == Var("frequency=880\nvolume=11\n"));
}

TEST_CASE("a file over the size limit is refused whole") {
  Page page;
  std::string body = "frequency=880\n";
  // The 14 bytes of the first line put the body 14 bytes over kMaxBodyBytes. The rest is a comment
  // and the text would parse, so size is the only reason to refuse it.
  body += std::string(tone_pp::SettingsLoad::kMaxBodyBytes, '#');
  page.LoadFile(body);
  CHECK(page.Get("status") ==
        Var("error: the settings file is larger than 16384 bytes"));
  CHECK(page.Get("frequency") == Var(440.0));
  CHECK(page.Get("loaded") == Var(false));
}

TEST_CASE("a failed open is reported and changes nothing") {
  Page page;
  // The body is a valid file, so a frequency still at 440 shows that it was not applied after the
  // failed open.
  page.browser.response_body = "frequency=880\n";
  REQUIRE(page.Call("load", {Var("../secret.txt")}) == Var(true));
  Page::Complete(page.OnlyLoader(), PP_ERROR_NOACCESS);
  CHECK(page.Get("status") ==
        Var("error: the URL could not be opened (result -7)"));
  CHECK(page.Get("frequency") == Var(440.0));
  CHECK(page.Get("loaded") == Var(false));
}

TEST_CASE("a newer load replaces a pending one") {
  Page page;
  page.browser.response_body = "frequency=300\n";
  REQUIRE(page.Call("load", {Var("first.txt")}) == Var(true));
  REQUIRE(page.Call("load", {Var("second.txt")}) == Var(true));
  // Both loaders are in the map although the first load has been replaced, so OnlyLoader would
  // give null here. The map is ordered by resource, and the older loader is taken from its front.
  REQUIRE(page.browser.loaders.size() == 2u);
  pp_testing::FakeLoader* first = &page.browser.loaders.begin()->second;
  pp_testing::FakeLoader* second = &page.browser.loaders.rbegin()->second;
  // The first one's completion ends it quietly: nothing read, nothing set.
  Page::Complete(first, PP_OK);
  CHECK(first->body_offset == 0u);
  CHECK(page.Get("status") == Var("loading"));
  // Both loads would set 300, so this has to be checked before the second completes; later the two
  // could not be told apart.
  CHECK(page.Get("frequency") == Var(440.0));
  Page::Complete(second, PP_OK);
  CHECK(page.Get("frequency") == Var(300.0));
  CHECK(page.Get("status") == Var("idle"));
}

TEST_CASE("a load that outlives its instance ends quietly") {
  Page page;
  page.browser.response_body = "frequency=300\n";
  REQUIRE(page.Call("load", {Var("tone-settings.txt")}) == Var(true));
  // The open is still pending when the instance goes, so its callback runs with no instance behind
  // it. An offset of 0 shows that the body was not read.
  page.table->DidDestroy(kHandle);
  Page::Complete(page.OnlyLoader(), PP_OK);
  CHECK(page.OnlyLoader()->body_offset == 0u);
}

TEST_CASE("play makes one stereo 44.1 kHz output and starts it") {
  Page page;
  CHECK(page.Call("play", {}) == Var(true));
  CHECK(page.Get("status") == Var("playing"));
  REQUIRE(page.browser.audios.size() == 1u);
  const pp_testing::FakeAudio& audio = page.browser.audios.begin()->second;
  CHECK(audio.playing);
  const pp_testing::FakeAudioConfig& config =
      page.browser.audio_configs.at(audio.config);
  CHECK(config.sample_rate == PP_AUDIOSAMPLERATE_44100);
  // The fake recommends multiples of 512 frames.
  CHECK(config.sample_frame_count == 2048u);

  // Stopping keeps the output for later: the second play restarts the same audio resource, and the
  // map still has one entry.
  CHECK(page.Call("stop", {}) == Var(true));
  CHECK(page.Get("status") == Var("idle"));
  CHECK_FALSE(page.browser.audios.begin()->second.playing);
  CHECK(page.Call("play", {}) == Var(true));
  CHECK(page.browser.audios.size() == 1u);  // made once
  CHECK(page.browser.audios.begin()->second.playing);
}

TEST_CASE("the audio callback plays the frequency and volume script set") {
  Page page;
  page.Set("frequency", Var(1000));
  page.Set("volume", Var(0.5));
  REQUIRE(page.Call("play", {}) == Var(true));
  const pp_testing::FakeAudio& audio = page.browser.audios.begin()->second;
  // One reference generator serves both buffers, so whatever it carries from one Fill to the next
  // has to match the module's own. A fresh generator for the second buffer would start over.
  tone_pp::SineGenerator reference(44100.0);
  std::vector<int16_t> expected(2 * 2048);
  std::vector<int16_t> samples(2 * 2048);

  // The size is in bytes: 2048 frames of two 16-bit channels are 2048 * 4 = 8192 bytes, or 4096
  // samples.
  audio.callback(samples.data(), 2048 * 4, audio.user_data);
  reference.Fill(expected.data(), 2048, 1000.0, 0.5);
  CHECK(samples == expected);

  // A change made between buffers is heard from the next one on.
  page.Set("frequency", Var(2500.0));
  // Script sets 2.0, but the reference is filled with 1.0, because the volume is clamped before
  // the callback uses it.
  page.Set("volume", Var(2.0));
  audio.callback(samples.data(), 2048 * 4, audio.user_data);
  reference.Fill(expected.data(), 2048, 2500.0, 1.0);
  CHECK(samples == expected);
}

TEST_CASE("an instance that goes while playing stops its output first") {
  Page page;
  REQUIRE(page.Call("play", {}) == Var(true));
  // The resource is noted first, as its entry is looked up again after the instance has gone.
  const PP_Resource audio = page.browser.audios.begin()->first;
  page.table->DidDestroy(kHandle);
  CHECK_FALSE(page.browser.audios.at(audio).playing);
  CHECK(page.browser.resource_refs[audio] == 0);
}

// pp::AudioConfig and pp::Audio against the fake browser: creation, the
// values they keep, playback, reference counting and the missing-interface
// results.
#include "ppapi/cpp/audio.h"

#include <doctest/doctest.h>

#include "ppapi/cpp/audio_config.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/testing/fake_browser.h"

using pp_testing::FakeBrowser;
using pp_testing::ScopedFakeModule;

namespace {

// Drives the audio wrappers against a FakeBrowser and reads its resource counts and audio records
// directly. Each case builds the fake, then the module on it, then an instance, and the wrappers
// last. Destruction runs the other way round, so the wrappers give back their references while the
// fake still exists. Fill does nothing when called; the playback case only compares its address.
void Fill(void*, uint32_t, void*) {}

}  // namespace

TEST_CASE("an audio config keeps its rate and frame count") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  // A request for 2000 frames is not kept as it stands: the recommendation is 2048, the count that
  // the config below is created with.
  CHECK(pp::AudioConfig::RecommendSampleFrameCount(PP_AUDIOSAMPLERATE_44100,
                                                   2000) == 2048u);
  {
    pp::AudioConfig config(&instance, PP_AUDIOSAMPLERATE_44100, 2048);
    REQUIRE(!config.is_null());
    CHECK(config.sample_rate() == PP_AUDIOSAMPLERATE_44100);
    CHECK(config.sample_frame_count() == 2048u);
    // The config owns one reference. The copy adds a second one to the same handle instead of
    // creating another resource.
    CHECK(browser.resource_refs[config.pp_resource()] == 1);
    pp::AudioConfig copy(config);
    CHECK(browser.resource_refs[config.pp_resource()] == 2);
    CHECK(copy.sample_frame_count() == 2048u);
  }
  // A refused config must not echo the 2048 it was asked for: it reports no rate and 0 frames.
  pp::AudioConfig refused(&instance, PP_AUDIOSAMPLERATE_NONE, 2048);
  CHECK(refused.is_null());
  CHECK(refused.sample_rate() == PP_AUDIOSAMPLERATE_NONE);
  CHECK(refused.sample_frame_count() == 0u);
  CHECK(browser.bad_resource_calls == 0);
}

TEST_CASE("an audio output is created with its config and plays") {
  FakeBrowser browser;
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  int user_data = 0;
  // The handles are kept outside the block so that their counts can still be looked up after the
  // wrappers are gone.
  PP_Resource audio_resource = 0;
  PP_Resource config_resource = 0;
  {
    pp::AudioConfig config(&instance, PP_AUDIOSAMPLERATE_48000, 512);
    config_resource = config.pp_resource();
    pp::Audio audio(&instance, config, Fill, &user_data);
    REQUIRE(!audio.is_null());
    audio_resource = audio.pp_resource();
    CHECK(audio.config().pp_resource() == config.pp_resource());
    CHECK(audio.config().sample_rate() == PP_AUDIOSAMPLERATE_48000);
    CHECK(browser.resource_refs[config_resource] == 2);  // ours and audio's
    const pp_testing::FakeAudio& fake = browser.audios[audio_resource];
    // The parentheses reduce the comparison to a bool, so doctest does not have to handle a
    // function pointer.
    CHECK((fake.callback == &Fill) == true);
    CHECK(fake.user_data == &user_data);
    CHECK(audio.StartPlayback());
    CHECK(browser.audios[audio_resource].playing);
    CHECK(audio.StopPlayback());
    CHECK(!browser.audios[audio_resource].playing);

    pp::Audio null_audio;
    CHECK(null_audio.config().is_null());
    CHECK(!null_audio.StartPlayback());  // the browser refuses handle 0
  }
  CHECK(browser.resource_refs[audio_resource] == 0);
  CHECK(browser.resource_refs[config_resource] == 0);
  // The refused start on handle 0 is not counted here, as the total must still be 0.
  CHECK(browser.bad_resource_calls == 0);
}

TEST_CASE("audio wrappers without their interfaces are null and refuse") {
  FakeBrowser browser;
  // Set before the module and the wrappers exist, so that no lookup can have found these
  // interfaces earlier.
  browser.withheld = {PPB_AUDIO_INTERFACE, PPB_AUDIO_CONFIG_INTERFACE};
  ScopedFakeModule module(&browser);
  pp::Instance instance(1);
  CHECK(pp::AudioConfig::RecommendSampleFrameCount(PP_AUDIOSAMPLERATE_44100,
                                                   2048) == 0u);
  pp::AudioConfig config(&instance, PP_AUDIOSAMPLERATE_44100, 2048);
  CHECK(config.is_null());
  pp::Audio audio(&instance, config, Fill, nullptr);
  CHECK(audio.is_null());
  CHECK(!audio.StartPlayback());
  CHECK(!audio.StopPlayback());
  CHECK(browser.resource_refs.empty());
}

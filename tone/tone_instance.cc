// ToneInstance: settings, loading, playback and the page's address.
#include "tone/tone_instance.h"

#include <set>

#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/cpp/audio_config.h"
#include "tone/tone_ranges.h"
#include "tone/tone_scriptable_object.h"

namespace tone_pp {
namespace {

// Frequency and volume are held twice: in plain members that the getters report, and in the audio
// source's atomics that the callback plays; the setters write both. A load's result reaches
// TakeOutcome either straight from Load or later through SettingsLoadEnded, and a good file goes
// through the same setters as script values. Failures leave their text in error_, which status()
// puts ahead of loading and playing.
constexpr PP_AudioSampleRate kSampleRate = PP_AUDIOSAMPLERATE_44100;

// The instances alive now. Main thread only; never destroyed, since script
// calls may arrive during process exit.
std::set<const ToneInstance*>& LiveInstances() {
  static auto* live = new std::set<const ToneInstance*>();
  return *live;
}

}  // namespace

ToneInstance::ToneInstance(PP_Instance instance)
    : pp::Instance(instance),
      frequency_hz_(kStartFrequencyHz),
      volume_(kStartVolume),
      audio_source_(kSampleRate, kStartFrequencyHz, kStartVolume) {
  LiveInstances().insert(this);
}

ToneInstance::~ToneInstance() {
  LiveInstances().erase(this);
  // The load holds a raw pointer to this instance as its client; clearing it keeps a later
  // completion from calling a destroyed object.
  if (pending_load_ != nullptr) pending_load_->Abandon();
  if (audio_ != nullptr && playing_) audio_->StopPlayback();
  audio_.reset();
}

// static
bool ToneInstance::IsLive(const ToneInstance* instance) {
  // The pointer is only compared, never followed, so asking about a destroyed instance is allowed.
  return LiveInstances().count(instance) != 0;
}

pp::Var ToneInstance::GetInstanceObject() {
  return pp::Var(this, new ToneScriptableObject(this));
}

bool ToneInstance::Load(const std::string& url) {
  // The old load is not deleted here, since its completion is still to come and frees it.
  if (pending_load_ != nullptr) {
    pending_load_->Abandon();
    pending_load_ = nullptr;
  }
  error_.clear();
  SettingsLoadOutcome outcome;
  SettingsLoad* load = SettingsLoad::Start(this, url, this, &outcome);
  if (load != nullptr) {
    pending_load_ = load;
    return true;
  }
  // A load that ended inside Start never calls SettingsLoadEnded, so its outcome is taken here.
  TakeOutcome(outcome);
  return outcome.ok;
}

void ToneInstance::SettingsLoadEnded(const SettingsLoadOutcome& outcome) {
  // The load deletes itself after this call, so the pointer must not outlast it.
  pending_load_ = nullptr;
  TakeOutcome(outcome);
}

void ToneInstance::TakeOutcome(const SettingsLoadOutcome& outcome) {
  if (!outcome.ok) {
    error_ = outcome.error;
    return;
  }
  // Kept before parsing, so script can read the text of a file that is then rejected.
  settings_text_ = outcome.body;
  ToneSettings settings;
  std::string parse_error;
  if (!ParseToneSettings(outcome.body, &settings, &parse_error)) {
    error_ = "bad settings file: " + parse_error;
    return;
  }
  // A value the file leaves out keeps its current setting.
  if (settings.has_frequency) SetFrequency(settings.frequency_hz);
  if (settings.has_volume) SetVolume(settings.volume);
  loaded_ = true;
  error_.clear();
}

bool ToneInstance::Play() {
  if (audio_ == nullptr) {
    const uint32_t frame_count = pp::AudioConfig::RecommendSampleFrameCount(
        kSampleRate, kRequestedFrameCount);
    if (frame_count == 0) {
      error_ = "the browser offers no audio";
      return false;
    }
    const pp::AudioConfig config(this, kSampleRate, frame_count);
    if (config.is_null()) {
      error_ = "the browser refused the audio configuration";
      return false;
    }
    auto audio = std::make_unique<pp::Audio>(
        this, config, &ToneAudioSource::FillBuffer, &audio_source_);
    if (audio->is_null()) {
      error_ = "the browser refused the audio output";
      return false;
    }
    // Stored only once it is known to be good, so after a refusal the next Play tries again from
    // the start.
    audio_ = std::move(audio);
  }
  if (!audio_->StartPlayback()) {
    error_ = "playback did not start";
    return false;
  }
  playing_ = true;
  error_.clear();
  return true;
}

bool ToneInstance::Stop() {
  if (audio_ != nullptr && playing_) {
    if (!audio_->StopPlayback()) {
      error_ = "playback did not stop";
      return false;
    }
  }
  playing_ = false;
  error_.clear();
  return true;
}

bool ToneInstance::SetFrequency(double frequency_hz) {
  double clamped = 0.0;
  if (!ClampToRange(frequency_hz, kMinFrequencyHz, kMaxFrequencyHz, &clamped))
    return false;
  // The clamped value is kept, so a request for 5 Hz is reported as the 20 Hz that plays.
  frequency_hz_ = clamped;
  audio_source_.SetFrequency(clamped);
  return true;
}

bool ToneInstance::SetVolume(double volume) {
  double clamped = 0.0;
  if (!ClampToRange(volume, kMinVolume, kMaxVolume, &clamped)) return false;
  volume_ = clamped;
  audio_source_.SetVolume(clamped);
  return true;
}

std::string ToneInstance::status() const {
  // A load that fails during playback therefore reads as an error while the tone goes on.
  if (!error_.empty()) return "error: " + error_;
  if (pending_load_ != nullptr) return "loading";
  return playing_ ? "playing" : "idle";
}

pp::Var ToneInstance::PageLocation(pp::Var* exception) {
  const pp::Var window = GetWindowObject();
  if (!window.IsObject()) return pp::Var();
  const pp::Var location = window.GetProperty(pp::Var("location"), exception);
  // An exception already set on entry would also end the lookup here.
  if (!exception->IsUndefined()) return pp::Var();
  if (location.IsString()) return location;
  if (!location.IsObject()) return pp::Var();
  const pp::Var href = location.GetProperty(pp::Var("href"), exception);
  if (!exception->IsUndefined() || !href.IsString()) return pp::Var();
  return href;
}

}  // namespace tone_pp

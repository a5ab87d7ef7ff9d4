// ToneInstance: one embedding of the tone module. It keeps the frequency
// and volume that page script sets, loads them from a settings file, plays
// them through one audio output, and reads the page's address through the
// window object. Page script drives it through ToneScriptableObject.
//
// Everything here runs on the main thread; the audio thread sees only the
// ToneAudioSource.
#ifndef TONE_TONE_INSTANCE_H_
#define TONE_TONE_INSTANCE_H_

#include <memory>
#include <string>

#include "ppapi/cpp/audio.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/var.h"
#include "tone/settings_load.h"
#include "tone/tone_audio_source.h"
#include "tone/tone_settings.h"

namespace tone_pp {

class ToneInstance : public pp::Instance, public SettingsLoadClient {
 public:
  // The audio format: 44,100 frames a second, stereo, 16 bits, in buffers
  // of the browser's recommended size near this many frames.
  static constexpr uint32_t kRequestedFrameCount = 2048;

  explicit ToneInstance(PP_Instance instance);
  // Stops playback (which ends the audio thread) before the audio output
  // and the source it reads go away, and abandons a pending load.
  ~ToneInstance() override;

  // A new script object for this instance on every call.
  pp::Var GetInstanceObject() override;

  // Starts loading the settings file at |url|; true when the load started
  // (or already ended well). False when the browser refused it at once;
  // the status then tells why. A newer load replaces a pending one.
  bool Load(const std::string& url);
  // Makes the audio output on first use and starts it; false (the status
  // telling why) when the browser refuses either.
  bool Play();
  // Stops playback; true when nothing plays afterwards.
  bool Stop();

  // Values outside the ranges are clamped; NaN is refused with false.
  bool SetFrequency(double frequency_hz);
  bool SetVolume(double volume);
  double frequency_hz() const { return frequency_hz_; }
  double volume() const { return volume_; }
  // True once a settings file has been applied.
  bool loaded() const { return loaded_; }
  // The bytes of the last settings file read to its end, applied or not;
  // empty before.
  const std::string& settings_text() const { return settings_text_; }
  // "idle", "loading", "playing", or "error: ..." after the last thing that
  // failed (until the next load, play or stop).
  std::string status() const;

  // The page's address: window.location.href, read now. A host whose
  // window gives the location as text has that text taken as it is.
  // Undefined when there is no such string; an exception the window raised
  // is passed on in |*exception|, which must hold undefined on entry.
  pp::Var PageLocation(pp::Var* exception);

  // True while |instance| is alive. Script objects outlive the instance
  // they were made for; they check this first.
  static bool IsLive(const ToneInstance* instance);

  void SettingsLoadEnded(const SettingsLoadOutcome& outcome) override;

 private:
  // Takes the outcome of a load: applies a good file, or records the error.
  void TakeOutcome(const SettingsLoadOutcome& outcome);

  double frequency_hz_;
  double volume_;
  bool loaded_ = false;
  std::string settings_text_;
  bool playing_ = false;
  std::string error_;  // empty, or the text after "error: "
  SettingsLoad* pending_load_ = nullptr;
  // Declared before audio_, so the output (and its thread) is gone before
  // the source it reads.
  ToneAudioSource audio_source_;
  std::unique_ptr<pp::Audio> audio_;
};

}  // namespace tone_pp

#endif  // TONE_TONE_INSTANCE_H_

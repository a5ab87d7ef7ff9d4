// pp::Audio: a browser audio output whose samples the module's callback
// writes on the audio thread while playback runs.
#ifndef PPAPI_CPP_AUDIO_H_
#define PPAPI_CPP_AUDIO_H_

#include "ppapi/c/ppb_audio.h"
#include "ppapi/cpp/audio_config.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class Instance;

class Audio : public Resource {
 public:
  // A null audio output.
  Audio() = default;
  // Asks the browser for an output with |config|. |callback| runs with
  // |user_data| on the audio thread, never on the main thread, each time the
  // browser wants a buffer; it must not call browser interfaces that need
  // the main thread. Null when the browser refuses or the interface is
  // missing.
  Audio(Instance* instance, const AudioConfig& config,
        PPB_Audio_Callback callback, void* user_data);
  Audio(const Audio& other) = default;
  Audio& operator=(const Audio& other) = default;
  ~Audio() override = default;

  // The configuration the output was made with (null for a null output).
  const AudioConfig& config() const { return config_; }

  // Both answer false when the browser refuses or the interface is missing.
  bool StartPlayback();
  bool StopPlayback();

 private:
  AudioConfig config_;
};

}  // namespace pp

#endif  // PPAPI_CPP_AUDIO_H_

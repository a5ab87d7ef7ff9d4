// pp::AudioConfig: a browser audio configuration (stereo, 16-bit samples)
// with the sample rate and frame count it was made with.
#ifndef PPAPI_CPP_AUDIO_CONFIG_H_
#define PPAPI_CPP_AUDIO_CONFIG_H_

#include <cstdint>

#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class Instance;

class AudioConfig : public Resource {
 public:
  // A null configuration: rate PP_AUDIOSAMPLERATE_NONE, 0 frames.
  AudioConfig() = default;
  // Asks the browser for a stereo 16-bit configuration. Null (and rate and
  // count reported as NONE and 0) when the browser refuses or the interface
  // is missing.
  AudioConfig(Instance* instance, PP_AudioSampleRate sample_rate,
              uint32_t sample_frame_count);
  AudioConfig(const AudioConfig& other) = default;
  AudioConfig& operator=(const AudioConfig& other) = default;
  ~AudioConfig() override = default;

  // The browser's preferred frame count near |requested_sample_frame_count|
  // at |sample_rate|; 0 when the interface is missing or the call fails.
  static uint32_t RecommendSampleFrameCount(
      PP_AudioSampleRate sample_rate, uint32_t requested_sample_frame_count);

  PP_AudioSampleRate sample_rate() const { return sample_rate_; }
  uint32_t sample_frame_count() const { return sample_frame_count_; }

 private:
  PP_AudioSampleRate sample_rate_ = PP_AUDIOSAMPLERATE_NONE;
  uint32_t sample_frame_count_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_AUDIO_CONFIG_H_

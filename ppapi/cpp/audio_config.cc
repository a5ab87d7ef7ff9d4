// pp::AudioConfig: forwards to the browser's "PPB_AudioConfig;0.5".
#include "ppapi/cpp/audio_config.h"

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Wraps the browser's audio configuration table, fetched through one cache that the constructor
// and the static query share.
internal::InterfaceCache g_audio_config_interface(PPB_AUDIO_CONFIG_INTERFACE);

const PPB_AudioConfig* AudioConfigInterface() {
  return g_audio_config_interface.GetAs<PPB_AudioConfig>();
}

}  // namespace

AudioConfig::AudioConfig(Instance* instance, PP_AudioSampleRate sample_rate,
                         uint32_t sample_frame_count) {
  const PPB_AudioConfig* browser = AudioConfigInterface();
  if (browser == nullptr) return;
  PassRefFromConstructor(browser->CreateStereo16Bit(
      instance->pp_instance(), sample_rate, sample_frame_count));
  // Leaving here keeps the member defaults, so a refused configuration does not report the rate
  // and count that were asked for.
  if (is_null()) return;
  // These are the caller's arguments, not values read back through GetSampleRate or
  // GetSampleFrameCount.
  sample_rate_ = sample_rate;
  sample_frame_count_ = sample_frame_count;
}

// static
uint32_t AudioConfig::RecommendSampleFrameCount(
    PP_AudioSampleRate sample_rate, uint32_t requested_sample_frame_count) {
  const PPB_AudioConfig* browser = AudioConfigInterface();
  // 0 lies below PP_AUDIOMINSAMPLEFRAMECOUNT (64), so callers can tell it from a usable count.
  if (browser == nullptr) return 0;
  return browser->RecommendSampleFrameCount(sample_rate,
                                            requested_sample_frame_count);
}

}  // namespace pp

// The proxy's "PPB_Audio;0.5" and "PPB_AudioConfig;0.5". Audio output is not
// offered yet: every operation answers its failure value (no resource,
// PP_FALSE, 0) without asking the browser, and no module-side audio object
// is ever made.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_

#include "ppapi/c/ppb_audio.h"
#include "ppapi/c/ppb_audio_config.h"

namespace ppapi_proxy {

class PluginAudio {
 public:
  // Traces "PluginAudio::GetInterface\n", then returns the table.
  static const PPB_Audio* GetInterface();
};

class PluginAudioConfig {
 public:
  static const PPB_AudioConfig* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_

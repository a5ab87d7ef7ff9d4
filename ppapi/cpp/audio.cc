// pp::Audio: forwards to the browser's "PPB_Audio;0.5".
#include "ppapi/cpp/audio.h"

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Wraps the browser's audio table: the constructor creates the resource, and the playback methods
// pass its handle back. Each of them fetches the table first and gives up when it is null.
internal::InterfaceCache g_audio_interface(PPB_AUDIO_INTERFACE);

const PPB_Audio* AudioInterface() {
  return g_audio_interface.GetAs<PPB_Audio>();
}

}  // namespace

Audio::Audio(Instance* instance, const AudioConfig& config,
             PPB_Audio_Callback callback, void* user_data) {
  const PPB_Audio* browser = AudioInterface();
  if (browser == nullptr) return;
  // |instance| is dereferenced here, so it must not be null once the interface is present.
  PassRefFromConstructor(browser->Create(
      instance->pp_instance(), config.pp_resource(), callback, user_data));
  // Copied only on success, so config() stays null when the browser refuses.
  if (!is_null()) config_ = config;
}

bool Audio::StartPlayback() {
  const PPB_Audio* browser = AudioInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(browser->StartPlayback(pp_resource()));
}

bool Audio::StopPlayback() {
  const PPB_Audio* browser = AudioInterface();
  if (browser == nullptr) return false;
  return PP_ToBool(browser->StopPlayback(pp_resource()));
}

}  // namespace pp

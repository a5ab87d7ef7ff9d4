// Audio tables that refuse every operation: no stream, no thread, no
// browser traffic.
#include "src/shared/ppapi_proxy/plugin_audio.h"

#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

PP_Resource Create(PP_Instance instance, PP_Resource config,
                   PPB_Audio_Callback /*audio_callback*/, void* user_data) {
  ProxyTrace("PPB_Audio -- Create instance=%x config=%x user_data=%p\n",
             instance, config, user_data);
  return kInvalidResource;
}

PP_Bool IsAudio(PP_Resource resource) {
  ProxyTrace("IsAudio resource=%x\n", resource);
  return PP_FALSE;
}

PP_Resource GetCurrentConfig(PP_Resource audio) {
  ProxyTrace("GetCurrentConfig audio=%x\n", audio);
  return kInvalidResource;
}

PP_Bool StartPlayback(PP_Resource audio) {
  ProxyTrace("StartPlayback audioResource=%x\n", audio);
  return PP_FALSE;
}

PP_Bool StopPlayback(PP_Resource audio) {
  ProxyTrace("StopPlayback audioResource=%x\n", audio);
  return PP_FALSE;
}

const PPB_Audio kAudioInterface = {
    Create, IsAudio, GetCurrentConfig, StartPlayback, StopPlayback,
};

PP_Resource CreateStereo16Bit(PP_Instance /*instance*/,
                              PP_AudioSampleRate /*sample_rate*/,
                              uint32_t /*sample_frame_count*/) {
  return kInvalidResource;
}

uint32_t RecommendSampleFrameCount(PP_AudioSampleRate /*sample_rate*/,
                                   uint32_t /*requested_sample_frame_count*/) {
  return 0;
}

PP_Bool IsAudioConfig(PP_Resource /*resource*/) { return PP_FALSE; }

PP_AudioSampleRate GetSampleRate(PP_Resource /*config*/) {
  return PP_AUDIOSAMPLERATE_NONE;
}

uint32_t GetSampleFrameCount(PP_Resource /*config*/) { return 0; }

const PPB_AudioConfig kAudioConfigInterface = {
    CreateStereo16Bit, RecommendSampleFrameCount, IsAudioConfig,
    GetSampleRate,     GetSampleFrameCount,
};

}  // namespace

const PPB_Audio* PluginAudio::GetInterface() {
  ProxyTrace("PluginAudio::GetInterface\n");
  return &kAudioInterface;
}

const PPB_AudioConfig* PluginAudioConfig::GetInterface() {
  return &kAudioConfigInterface;
}

}  // namespace ppapi_proxy

// "PPB_Audio;0.5": creation and queries go to the browser; StartPlayback and
// StopPlayback drive the PluginAudio state machine around their browser
// calls, so that the audio thread runs before the browser starts sending
// and is joined once the browser has stopped.
#include <cstdint>

#include "src/shared/ppapi_proxy/plugin_audio.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// The audio object tracked under |resource|, or none. The counted reference
// keeps it alive while a browser call serves nested requests.
vesk::scoped_refptr<PluginAudio> LookupAudio(PP_Resource resource) {
  return vesk::scoped_refptr<PluginAudio>(PluginAudio::FromResource(
      ResourceRegistry::Get()->Lookup(resource).get()));
}

PP_Resource Create(PP_Instance instance, PP_Resource config,
                   PPB_Audio_Callback user_callback, void* user_data) {
  ProxyTrace(
      "PPB_Audio -- Create instance=%x config=%x user_callback=%x "
      "user_data=%p\n",
      instance, config,
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(user_callback)),
      user_data);
  PP_Resource resource = kInvalidResource;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_Audio_Create(MainChannel(), instance, config,
                                           &resource) != vesk::SRPC_OK ||
      resource == kInvalidResource) {
    return kInvalidResource;
  }
  vesk::scoped_refptr<PluginAudio> audio =
      ResourceRegistry::Get()->AdoptBrowserResource<PluginAudio>(resource);
  if (!audio) return kInvalidResource;
  audio->SetCallback(user_callback, user_data);
  return resource;
}

PP_Bool IsAudio(PP_Resource resource) {
  ProxyTrace("IsAudio resource=%x\n", resource);
  int32_t success = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_Audio_IsAudio(MainChannel(), resource,
                                            &success) != vesk::SRPC_OK) {
    return PP_FALSE;
  }
  return success != 0 ? PP_TRUE : PP_FALSE;
}

PP_Resource GetCurrentConfig(PP_Resource audio) {
  ProxyTrace("GetCurrentConfig audio=%x\n", audio);
  PP_Resource config = kInvalidResource;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_Audio_GetCurrentConfig(
          MainChannel(), audio, &config) != vesk::SRPC_OK) {
    return kInvalidResource;
  }
  return config;
}

PP_Bool StartPlayback(PP_Resource audio_resource) {
  vesk::scoped_refptr<PluginAudio> audio = LookupAudio(audio_resource);
  ProxyTrace("StartPlayback audioResource=%x\n", audio_resource);
  if (!audio) return PP_FALSE;
  switch (audio->state()) {
    case PluginAudio::kNoStream:
      audio->set_state(PluginAudio::kStartPending);
      break;
    case PluginAudio::kStreamReady:
      // The thread waits on the socket before the browser may signal it.
      if (!audio->StartAudioThread()) return PP_FALSE;
      break;
    case PluginAudio::kStartPending:
    case PluginAudio::kPlaying:
      break;
  }
  int32_t success = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_Audio_StartPlayback(MainChannel(), audio_resource,
                                                  &success) != vesk::SRPC_OK) {
    return PP_FALSE;
  }
  return success != 0 ? PP_TRUE : PP_FALSE;
}

PP_Bool StopPlayback(PP_Resource audio_resource) {
  ProxyTrace("StopPlayback audioResource=%x\n", audio_resource);
  vesk::scoped_refptr<PluginAudio> audio = LookupAudio(audio_resource);
  if (!audio) return PP_FALSE;
  if (audio->state() == PluginAudio::kStartPending) {
    audio->set_state(PluginAudio::kNoStream);
  }
  int32_t success = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_Audio_StopPlayback(MainChannel(), audio_resource,
                                                 &success) != vesk::SRPC_OK) {
    // The browser may still be signalling: the thread keeps running.
    return PP_FALSE;
  }
  // Having answered, the browser has written the stop value or closed its
  // end, so the thread is ending.
  if (audio->state() == PluginAudio::kPlaying) {
    return audio->StopAudioThread() ? PP_TRUE : PP_FALSE;
  }
  return success != 0 ? PP_TRUE : PP_FALSE;
}

const PPB_Audio kAudioInterface = {
    Create, IsAudio, GetCurrentConfig, StartPlayback, StopPlayback,
};

}  // namespace

const PPB_Audio* PluginAudio::GetInterface() {
  ProxyTrace("PluginAudio::GetInterface\n");
  return &kAudioInterface;
}

}  // namespace ppapi_proxy

// "PPB_AudioConfig;0.5": every operation is one browser call; configurations
// have no module-side state.
#include <cstdint>

#include "src/shared/ppapi_proxy/plugin_audio.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// The casts between uint32_t and int32_t here and below change only the type the call carries, not
// the bits: 2048 goes out as 2048 and comes back the same way.
PP_Resource CreateStereo16Bit(PP_Instance instance,
                              PP_AudioSampleRate sample_rate,
                              uint32_t sample_frame_count) {
  PP_Resource resource = kInvalidResource;
  // The channel is tested first, so without one the || stops there and no call is attempted. The
  // operations below use the same order.
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_AudioConfig_CreateStereo16Bit(
          MainChannel(), instance, sample_rate,
          static_cast<int32_t>(sample_frame_count),
          &resource) != vesk::SRPC_OK) {
    return kInvalidResource;
  }
  return resource;
}

// A result of 0 stands for a missing channel or a failed call; otherwise the browser's number is
// passed on without a check against the requested count.
uint32_t RecommendSampleFrameCount(PP_AudioSampleRate sample_rate,
                                   uint32_t requested_sample_frame_count) {
  int32_t sample_frame_count = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_AudioConfig_RecommendSampleFrameCount(
          MainChannel(), sample_rate,
          static_cast<int32_t>(requested_sample_frame_count),
          &sample_frame_count) != vesk::SRPC_OK) {
    return 0;
  }
  return static_cast<uint32_t>(sample_frame_count);
}

// The call status and the answer are separate: PP_TRUE needs both SRPC_OK and a nonzero success,
// so a failed call looks the same as a resource of another kind.
PP_Bool IsAudioConfig(PP_Resource resource) {
  int32_t success = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_AudioConfig_IsAudioConfig(
          MainChannel(), resource, &success) != vesk::SRPC_OK) {
    return PP_FALSE;
  }
  return success != 0 ? PP_TRUE : PP_FALSE;
}

PP_AudioSampleRate GetSampleRate(PP_Resource config) {
  int32_t sample_rate = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_AudioConfig_GetSampleRate(
          MainChannel(), config, &sample_rate) != vesk::SRPC_OK) {
    return PP_AUDIOSAMPLERATE_NONE;
  }
  return static_cast<PP_AudioSampleRate>(sample_rate);
}

uint32_t GetSampleFrameCount(PP_Resource config) {
  int32_t sample_frame_count = 0;
  if (MainChannel() == nullptr ||
      vesk::PpbRpcClient::PPB_AudioConfig_GetSampleFrameCount(
          MainChannel(), config, &sample_frame_count) != vesk::SRPC_OK) {
    return 0;
  }
  return static_cast<uint32_t>(sample_frame_count);
}

// The initializers are positional, so their order must follow the member order of PPB_AudioConfig.
const PPB_AudioConfig kAudioConfigInterface = {
    CreateStereo16Bit, RecommendSampleFrameCount, IsAudioConfig,
    GetSampleRate,     GetSampleFrameCount,
};

}  // namespace

// The table is a constant with static lifetime; callers share it and must not free it.
const PPB_AudioConfig* PluginAudioConfig::GetInterface() {
  return &kAudioConfigInterface;
}

}  // namespace ppapi_proxy

/* "PPB_AudioConfig;0.5": stereo 16-bit sample configurations. */
#ifndef PPAPI_C_PPB_AUDIO_CONFIG_H_
#define PPAPI_C_PPB_AUDIO_CONFIG_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

/* Declares the function table that makes a configuration resource from a sample rate and frame
   count and reads both back from its handle. */
#define PPB_AUDIO_CONFIG_INTERFACE "PPB_AudioConfig;0.5"

/* A stereo 16-bit frame takes 4 bytes, so these limits correspond to buffers of 256 to 131072
   bytes. */
enum { PP_AUDIOMINSAMPLEFRAMECOUNT = 64, PP_AUDIOMAXSAMPLEFRAMECOUNT = 32768 };

/* Each value is the rate itself in hertz, so it can be used directly: 480 frames at 48000 last 10
   milliseconds. */
typedef enum {
  PP_AUDIOSAMPLERATE_NONE = 0,
  PP_AUDIOSAMPLERATE_44100 = 44100,
  PP_AUDIOSAMPLERATE_48000 = 48000
} PP_AudioSampleRate;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_AudioSampleRate, 4);

struct PPB_AudioConfig {
  PP_Resource (*CreateStereo16Bit)(PP_Instance instance,
                                   PP_AudioSampleRate sample_rate,
                                   uint32_t sample_frame_count);
  uint32_t (*RecommendSampleFrameCount)(PP_AudioSampleRate sample_rate,
                                        uint32_t requested_sample_frame_count);
  PP_Bool (*IsAudioConfig)(PP_Resource resource);
  PP_AudioSampleRate (*GetSampleRate)(PP_Resource config);
  uint32_t (*GetSampleFrameCount)(PP_Resource config);
};

#endif /* PPAPI_C_PPB_AUDIO_CONFIG_H_ */

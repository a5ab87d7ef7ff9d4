// Handlers of the audio and audio-config browser methods.
#include "host/services/audio_services.h"

#include <memory>
#include <string>

#include "host/audio/audio_config.h"
#include "host/audio/audio_stream.h"
#include "host/base/limits.h"
#include "host/services/module_state.h"
#include "host/services/service_request.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;

// Turns audio calls from a module into work on the ResourceTable and the audio service of its
// ModuleState. A handler wraps the call in a ServiceRequest, resolves the ids in |in|, writes
// |out| and ends with Succeed; returning without it leaves the call failed, with the cause
// recorded by Fault or by the check that refused. A stream is made from a config, stored in the
// table, then queued to go to the module later. It keeps its own format and just the id of its
// config, so the config may go first.
std::string Id(int32_t id) { return std::to_string(id); }

// The config |id| names; false and a fault when it names none.
bool KnownConfig(ServiceRequest* request, int32_t id, AudioConfig* config) {
  // GetAudioConfig copies the format out, so on success |config| stays usable whatever happens to
  // the table entry. On false the fault is recorded already and callers just return.
  if (request->state().resources().GetAudioConfig(id, config)) return true;
  request->Fault(Id(id) + " is not an audio config");
  return false;
}

// The audio resource |id| names; nullptr and a fault when it names none.
std::shared_ptr<AudioStream> KnownAudio(ServiceRequest* request, int32_t id) {
  std::shared_ptr<AudioStream> audio =
      request->state().resources().GetAudio(id);
  // The shared_ptr handed back keeps the stream alive until the handler ends, even if the table
  // lets go of it meanwhile.
  if (!audio) request->Fault(Id(id) + " is not an audio resource");
  return audio;
}

}  // namespace

void ServeAudioConfigCreateStereo16Bit(RpcRecord* rpc, ArgVector in,
                                       ArgVector out, SrpcClosure* done) {
  ServiceRequest request("AudioConfig_CreateStereo16Bit", rpc, out, done);
  if (!request.KnownInstance(in[0]->value.i)) return;
  int32_t sample_rate = in[1]->value.i;
  int32_t frame_count = in[2]->value.i;
  // Set before the format check, since the early return below answers with this 0.
  out[0]->value.i = 0;
  if (!IsSupportedAudioConfig(sample_rate, frame_count)) {
    // Not a fault: the module learns that the format is not played.
    request.Succeed();
    return;
  }
  AudioConfig config;
  config.sample_rate = sample_rate;
  // Relies on the check above to have turned away a negative count, which the cast would make a
  // huge one.
  config.frame_count = static_cast<uint32_t>(frame_count);
  int32_t id = request.state().resources().AddAudioConfig(config);
  if (id == 0) {
    request.Fault("too many resources");
    return;
  }
  out[0]->value.i = id;
  request.Succeed();
}

void ServeAudioConfigRecommendSampleFrameCount(RpcRecord* rpc, ArgVector in,
                                               ArgVector out,
                                               SrpcClosure* done) {
  ServiceRequest request("AudioConfig_RecommendSampleFrameCount", rpc, out,
                         done);
  // Works from the two numbers alone, with no instance or resource to look up. A rate of 48000
  // with 1 frame requested gives 64, and an unsupported rate such as 8000 gives 0.
  out[0]->value.i = static_cast<int32_t>(
      RecommendAudioFrameCount(in[0]->value.i, in[1]->value.i));
  request.Succeed();
}

void ServeAudioConfigIsAudioConfig(RpcRecord* rpc, ArgVector in, ArgVector out,
                                   SrpcClosure* done) {
  ServiceRequest request("AudioConfig_IsAudioConfig", rpc, out, done);
  AudioConfig config;
  // Asks the table directly instead of through KnownConfig: an unknown id is a plain 0 here and
  // records no fault.
  out[0]->value.i =
      request.state().resources().GetAudioConfig(in[0]->value.i, &config) ? 1
                                                                          : 0;
  request.Succeed();
}

void ServeAudioConfigGetSampleRate(RpcRecord* rpc, ArgVector in, ArgVector out,
                                   SrpcClosure* done) {
  ServiceRequest request("AudioConfig_GetSampleRate", rpc, out, done);
  AudioConfig config;
  if (!KnownConfig(&request, in[0]->value.i, &config)) return;
  out[0]->value.i = config.sample_rate;
  request.Succeed();
}

void ServeAudioConfigGetSampleFrameCount(RpcRecord* rpc, ArgVector in,
                                         ArgVector out, SrpcClosure* done) {
  ServiceRequest request("AudioConfig_GetSampleFrameCount", rpc, out, done);
  AudioConfig config;
  if (!KnownConfig(&request, in[0]->value.i, &config)) return;
  out[0]->value.i = static_cast<int32_t>(config.frame_count);
  request.Succeed();
}

void ServeAudioCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  ServiceRequest request("Audio_Create", rpc, out, done);
  int32_t instance = in[0]->value.i;
  int32_t config_id = in[1]->value.i;
  AudioConfig config;
  // The checks short-circuit, so a call with both ids wrong records one fault, for the instance.
  if (!request.KnownInstance(instance) ||
      !KnownConfig(&request, config_id, &config)) {
    return;
  }
  ModuleState& state = request.state();
  ResourceTable& resources = state.resources();
  // Tested before the stream is made, so a module at its limit costs no further shared memory or
  // descriptors.
  if (resources.audio_count() >= kMaxModuleAudioStreams) {
    request.Fault("too many audio resources: a module may hold " +
                  Id(kMaxModuleAudioStreams) + " at once");
    return;
  }
  std::string error;
  std::shared_ptr<AudioStream> stream = AudioStream::Create(
      instance, config, &state.memory(), state.audio().sink(), &error);
  if (!stream) {
    request.Fault(error);
    return;
  }
  // Only the number is kept, with no reference behind it. GetCurrentConfig therefore has to look
  // it up again before handing it out.
  stream->set_config_id(config_id);
  // Taken before the move below empties |stream|. Being weak, it lets the module release the
  // resource before the queue is sent without the queue keeping the stream alive.
  std::weak_ptr<AudioStream> queued = stream;
  int32_t id = resources.AddAudio(std::move(stream));
  if (id == 0) {
    request.Fault("too many resources");
    return;
  }
  // Sent once the module is out of this call and knows the resource.
  state.audio().Queue(std::move(queued));
  out[0]->value.i = id;
  request.Succeed();
}

void ServeAudioIsAudio(RpcRecord* rpc, ArgVector in, ArgVector out,
                       SrpcClosure* done) {
  ServiceRequest request("Audio_IsAudio", rpc, out, done);
  out[0]->value.i =
      request.state().resources().GetAudio(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

void ServeAudioGetCurrentConfig(RpcRecord* rpc, ArgVector in, ArgVector out,
                                SrpcClosure* done) {
  ServiceRequest request("Audio_GetCurrentConfig", rpc, out, done);
  std::shared_ptr<AudioStream> audio = KnownAudio(&request, in[0]->value.i);
  if (!audio) return;
  // The answer carries a reference for the module: to the config it made
  // the stream with while that lives, else to a new one of the same format.
  ResourceTable& resources = request.state().resources();
  AudioConfig config;
  int32_t config_id = audio->config_id();
  if (resources.GetAudioConfig(config_id, &config)) {
    // Without this reference the module's release of the answered id would use up one it holds
    // from elsewhere. False means the count cannot grow.
    if (!resources.AddRef(config_id)) {
      request.Fault("too many references to config " + Id(config_id));
      return;
    }
  } else {
    // A new entry starts with one reference, which becomes the module's, so no AddRef follows.
    config_id = resources.AddAudioConfig(audio->config());
    if (config_id == 0) {
      request.Fault("too many resources");
      return;
    }
    // Remembered so that the next call finds this config and adds a reference instead of making
    // another.
    audio->set_config_id(config_id);
  }
  out[0]->value.i = config_id;
  request.Succeed();
}

void ServeAudioStartPlayback(RpcRecord* rpc, ArgVector in, ArgVector out,
                             SrpcClosure* done) {
  ServiceRequest request("Audio_StartPlayback", rpc, out, done);
  std::shared_ptr<AudioStream> audio = KnownAudio(&request, in[0]->value.i);
  if (!audio) return;
  audio->Start();
  out[0]->value.i = 1;
  request.Succeed();
}

void ServeAudioStopPlayback(RpcRecord* rpc, ArgVector in, ArgVector out,
                            SrpcClosure* done) {
  ServiceRequest request("Audio_StopPlayback", rpc, out, done);
  std::shared_ptr<AudioStream> audio = KnownAudio(&request, in[0]->value.i);
  if (!audio) return;
  // The -1 is on the sync socket before the answer leaves, so the module
  // can join its audio thread as soon as it has the answer.
  audio->Stop();
  out[0]->value.i = 1;
  request.Succeed();
}

}  // namespace vesk_host

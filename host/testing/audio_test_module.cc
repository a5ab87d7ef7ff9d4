// A stand-in module for the host's audio tests, speaking raw SRPC: Call
// "init" with a frequency N makes a 44,100 Hz config (the host's
// recommended frame count for 2048) and an audio resource and starts
// playback. When the stream comes, a thread answers every request on the
// sync socket with the next buffer of a sine wave of N Hz (amplitude
// 16000, the same in both channels, phase continuous) and ends at -1 or the
// end of the stream. DidDestroy waits until 10 buffers were filled (at most
// 20 s), then stops playback, which must end the thread through the host's
// -1 before the join returns.
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "host/objects/script_value.h"
#include "host/testing/raw_test_module.h"
#include "ppapi/wire/little_endian.h"
#include "srpc/browser_methods.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace {

using vesk::ArgVector;
using vesk::BrowserMethodSignature;
using vesk::ModuleMethodSignature;
using vesk::RpcRecord;
using vesk::SrpcClosure;
using vesk_host::raw_test_module::AnswerCall;
using vesk_host::raw_test_module::AnswerInstanceObject;
using vesk_host::raw_test_module::Done;
using vesk_host::raw_test_module::Ignore;
using vesk_host::raw_test_module::InitializeModule;
using vesk_host::raw_test_module::PutVar;
using vesk_host::raw_test_module::ShutdownModule;

constexpr int32_t kSampleRate = 44100;
constexpr double kAmplitude = 16000;

int32_t instance = 0;
int32_t audio = 0;
double frequency = 440;
std::atomic<int> buffers_filled{0};
int sync_socket = -1;
void* buffer = nullptr;
uint32_t buffer_bytes = 0;
std::thread audio_thread;

void RunAudio() {
  double phase = 0;
  const double step = 2 * M_PI * frequency / kSampleRate;
  int16_t* samples = static_cast<int16_t*>(buffer);
  for (;;) {
    char request[4];
    if (read(sync_socket, request, 4) != 4) return;
    if (static_cast<int32_t>(ppapi_wire::LoadLE32(request)) == -1) return;
    for (uint32_t i = 0; i < buffer_bytes / 4; ++i) {
      int16_t value =
          static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
      samples[i * 2] = value;
      samples[i * 2 + 1] = value;
      phase = std::fmod(phase + step, 2 * M_PI);
    }
    ++buffers_filled;
  }
}

void DidCreate(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  instance = in[0]->value.i;
  out[0]->value.i = 1;
  Done(rpc, done);
}

void DidDestroy(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure* done) {
  for (int i = 0; i < 2000 && buffers_filled < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int32_t stopped = 0;
  vesk::CallBySignature(rpc->channel,
                        BrowserMethodSignature(vesk::kBrowserAudioStopPlayback),
                        audio, &stopped);
  if (audio_thread.joinable()) audio_thread.join();
  Done(rpc, done);
}

void StreamCreated(RpcRecord* rpc, ArgVector in, ArgVector, SrpcClosure* done) {
  if (in[0]->value.i == audio && !audio_thread.joinable() &&
      in[2]->value.i > 0) {
    buffer_bytes = static_cast<uint32_t>(in[2]->value.i);
    uint32_t length = (buffer_bytes + 65535) / 65536 * 65536;
    buffer = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED,
                  in[1]->value.h, 0);
    if (buffer != MAP_FAILED) {
      sync_socket = in[3]->value.h;
      audio_thread = std::thread(RunAudio);
    }
  }
  Done(rpc, done);
}

void GetInstanceObject(RpcRecord* rpc, ArgVector, ArgVector out,
                       SrpcClosure* done) {
  AnswerInstanceObject(rpc, out, done, 1);
}

void Call(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  vesk_host::ScriptValue name;
  std::string error;
  vesk_host::DecodeScriptValue(static_cast<const char*>(in[1]->data),
                               in[1]->value.count, &name, &error);
  vesk_host::ScriptValue value;
  if (name.string_value == "init" && in[2]->value.i == 1) {
    vesk_host::ScriptValue argument;
    vesk_host::DecodeScriptValue(static_cast<const char*>(in[3]->data),
                                 in[3]->value.count, &argument, &error);
    frequency = argument.int_value;
    vesk::SrpcChannel* channel = rpc->channel;
    int32_t frame_count = 0, config = 0, started = 0;
    vesk::CallBySignature(
        channel,
        BrowserMethodSignature(
            vesk::kBrowserAudioConfigRecommendSampleFrameCount),
        kSampleRate, 2048, &frame_count);
    vesk::CallBySignature(
        channel,
        BrowserMethodSignature(vesk::kBrowserAudioConfigCreateStereo16Bit),
        instance, kSampleRate, frame_count, &config);
    vesk::CallBySignature(channel,
                          BrowserMethodSignature(vesk::kBrowserAudioCreate),
                          instance, config, &audio);
    vesk::CallBySignature(
        channel, BrowserMethodSignature(vesk::kBrowserAudioStartPlayback),
        audio, &started);
    value = vesk_host::ScriptValue::Bool(audio != 0 && started == 1);
  }
  AnswerCall(rpc, out, done, value);
}

const vesk::HandlerEntry kMethods[] = {
    {ModuleMethodSignature(vesk::kModuleRpcInitializeModule), InitializeModule},
    {ModuleMethodSignature(vesk::kModuleRpcShutdownModule), ShutdownModule},
    {ModuleMethodSignature(vesk::kModuleRpcAudioStreamCreated), StreamCreated},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidCreate), DidCreate},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidDestroy), DidDestroy},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidChangeView), Ignore},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceGetInstanceObject),
     GetInstanceObject},
    {ModuleMethodSignature(vesk::kModuleRpcCall), Call},
    {nullptr, nullptr},
};

}  // namespace

int main() {
  vesk::VeskSrpcModuleInit();
  return vesk::AcceptAndServe(kMethods) ? 0 : 1;
}

// The tables of interfaces the proxy does not offer yet (audio, URL
// loading) and the fixed ones (buffer, 3D): each answers its failure value
// and sends nothing to the browser; audio streams are refused with their
// descriptors closed.
#include <doctest/doctest.h>
#include <unistd.h>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/plugin_audio.h"
#include "src/shared/ppapi_proxy/plugin_buffer.h"
#include "src/shared/ppapi_proxy/plugin_graphics_3d.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_loader.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_request_info.h"
#include "src/shared/ppapi_proxy/plugin_ppb_url_response_info.h"
#include "src/shared/ppapi_proxy/ppp_audio_rpc_server.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

using namespace ppapi_proxy;  // NOLINT: test of many small tables

namespace {
// Calls the interface tables directly with made-up resource numbers and compares each answer with
// the failure value for its return type: 0, PP_FALSE, an error code, null or an undefined var.
// Output parameters are filled beforehand where a refusal has to leave them alone. The last test
// calls the audio stream handler with real pipe descriptors, because closing them can be observed
// only from the other end.
void Ignore(void*, int32_t) {}
}  // namespace

TEST_CASE("audio and URL tables answer failure without browser traffic") {
  proxy_testing::FakeBrowser browser;
  // The numbers passed to the audio tables name no real resource; each function answers 0,
  // PP_FALSE or the NONE sample rate.
  const PPB_Audio* audio = PluginAudio::GetInterface();
  CHECK(audio->Create(1, 2, nullptr, nullptr) == 0);
  CHECK(audio->IsAudio(2) == PP_FALSE);
  CHECK(audio->GetCurrentConfig(2) == 0);
  CHECK(audio->StartPlayback(2) == PP_FALSE);
  CHECK(audio->StopPlayback(2) == PP_FALSE);
  const PPB_AudioConfig* config = PluginAudioConfig::GetInterface();
  CHECK(config->CreateStereo16Bit(1, PP_AUDIOSAMPLERATE_44100, 1024) == 0);
  CHECK(config->RecommendSampleFrameCount(PP_AUDIOSAMPLERATE_44100, 1024) == 0);
  CHECK(config->IsAudioConfig(2) == PP_FALSE);
  CHECK(config->GetSampleRate(2) == PP_AUDIOSAMPLERATE_NONE);
  CHECK(config->GetSampleFrameCount(2) == 0);

  const PPB_URLLoader* loader = PluginURLLoader::GetInterface();
  const PP_CompletionCallback callback =
      PP_MakeCompletionCallback(Ignore, nullptr);
  // With no function to run, registration yields 0, so Open and FinishStreamingToFile return the
  // bad argument error before they look at the channel.
  const PP_CompletionCallback none =
      PP_MakeCompletionCallback(nullptr, nullptr);
  CHECK(loader->Create(1) == 0);
  CHECK(loader->IsURLLoader(2) == PP_FALSE);
  CHECK(loader->Open(2, 3, callback) == PP_ERROR_FAILED);
  CHECK(loader->Open(2, 3, none) == PP_ERROR_BADARGUMENT);
  CHECK(loader->GetResponseInfo(2) == 0);
  char buffer[4];
  CHECK(loader->ReadResponseBody(2, buffer, 4, callback) == PP_ERROR_FAILED);
  CHECK(loader->FinishStreamingToFile(2, none) == PP_ERROR_BADARGUMENT);
  const PPB_URLRequestInfo* request = PluginURLRequestInfo::GetInterface();
  CHECK(request->Create(1) == 0);
  CHECK(request->IsURLRequestInfo(2) == PP_FALSE);
  CHECK(request->SetProperty(2, PP_URLREQUESTPROPERTY_URL,
                             PP_MakeUndefined()) == PP_FALSE);
  const PPB_URLResponseInfo* response = PluginURLResponseInfo::GetInterface();
  CHECK(response->IsURLResponseInfo(2) == PP_FALSE);
  CHECK(response->GetProperty(2, PP_URLRESPONSEPROPERTY_URL).type ==
        PP_VARTYPE_UNDEFINED);
  CHECK(response->GetBodyAsFileRef(2) == 0);
  std::lock_guard<std::mutex> lock(browser.state().mutex);
  CHECK(browser.state().calls.empty());
}

TEST_CASE("buffer and 3D tables give their fixed answers") {
  const PPB_Buffer_Dev* buffer = PluginBuffer::GetInterface();
  CHECK(buffer->Create(1, 100) == 0);
  CHECK(buffer->IsBuffer(200) == PP_FALSE);
  // An arbitrary non-zero value, so that a write by the refused Describe would show.
  uint32_t size = 55;
  CHECK(buffer->Describe(200, &size) == PP_FALSE);
  CHECK(size == 55);
  CHECK(buffer->Map(200) == nullptr);
  // Returns nothing to compare; the test only needs the call to come back.
  buffer->Unmap(200);
  const PPB_Graphics3D_Dev* graphics = PluginGraphics3D::GetInterface();
  // The second round shows that the answers do not depend on an earlier call.
  for (int i = 0; i < 2; ++i) {
    CHECK(graphics->GetConfigs(nullptr, 0, nullptr) == PP_ERROR_FAILED);
    CHECK(graphics->GetConfigAttribs(0, nullptr) == PP_ERROR_FAILED);
    const PP_Var var = graphics->GetString(1);
    CHECK(var.type == PP_VARTYPE_UNDEFINED);
    // Padding and value are checked too, so the whole var is zeroed and not just marked undefined.
    CHECK(var.padding == 0);
    CHECK(var.value.as_id == 0);
  }
}

TEST_CASE("an audio stream is refused and its descriptors closed") {
  // Two pipes take the place of the stream's shared memory and sync descriptors; their write ends
  // go to the handler.
  int shm[2], sync[2];
  REQUIRE(pipe(shm) == 0);
  REQUIRE(pipe(sync) == 0);
  proxy_testing::HandlerCall call;
  // From here the handler owns both write ends, even though it refuses the stream, so the test
  // does not close them.
  PppAudioRpcServer::PPP_Audio_StreamCreated(&call.rpc, call.done(), 5, shm[1],
                                             4096, sync[1]);
  // The reply has to be sent exactly once, also when the answer is an error.
  CHECK(call.runs == 1);
  CHECK(call.rpc.result == vesk::SRPC_APP_ERROR);
  // Both write ends are closed: the read ends see end of stream.
  char byte;
  // If a write end were still open, this read would block on the empty pipe instead of returning
  // 0, so a leak shows up as a hang.
  CHECK(read(shm[0], &byte, 1) == 0);
  CHECK(read(sync[0], &byte, 1) == 0);
  // The read ends were never handed over and remain the test's to close.
  close(shm[0]);
  close(sync[0]);
}

// Audio against the fake browser: the state machine in both orders of
// StartPlayback and stream arrival, the audio thread on a real socket pair,
// the mapping length, refused and replaced streams, and destruction while
// the thread runs. The tests wait for the audio thread only through the
// socket and an acknowledgement pipe, never by time.
#include "src/shared/ppapi_proxy/plugin_audio.h"

#include <doctest/doctest.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/runtime.h"
#include "src/shared/ppapi_proxy/plugin_core.h"
#include "src/shared/ppapi_proxy/ppp_audio_rpc_server.h"
#include "src/shared/ppapi_proxy/resource_registry.h"
#include "src/shared/ppapi_proxy/testing/fake_browser.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

namespace {

using ppapi_proxy::PluginAudio;
using ppapi_proxy::ResourceRegistry;
using proxy_testing::FakeBrowser;

const PPB_Audio* Audio() { return PluginAudio::GetInterface(); }

// What the module's audio callback saw; written on the audio thread.
struct AudioProbe {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> size{0};
  std::atomic<void*> buffer{nullptr};
  std::atomic<int> first_byte{-1};
  int ack[2] = {-1, -1};  // one byte per callback
  // The pipe exists before the probe's address is handed to Create, so the audio thread never sees
  // the -1 placeholders.
  AudioProbe() { REQUIRE(pipe(ack) == 0); }
  ~AudioProbe() {
    close(ack[0]);
    close(ack[1]);
  }
};

// Reads the first byte before overwriting the buffer. That is how a test tells a freshly zeroed
// buffer (0) from one this callback has already filled (0x5a).
void AudioCallback(void* buffer, uint32_t size, void* user_data) {
  AudioProbe* probe = static_cast<AudioProbe*>(user_data);
  probe->first_byte.store(*static_cast<unsigned char*>(buffer));
  probe->size.store(size);
  probe->buffer.store(buffer);
  std::memset(buffer, 0x5a, size);
  probe->calls.fetch_add(1);
  const char byte = 1;
  // The acknowledgement comes last: once the test has read the byte, every probe value of this
  // callback is already stored. A failed write drives the count to -1000, which no check on calls
  // accepts.
  if (write(probe->ack[1], &byte, 1) != 1) probe->calls.store(-1000);
}

// Replaces runtime operations for one scope and counts their use.
struct RuntimeHooks {
  // A copy of the whole table, taken before a test replaces entries, so the destructor undoes
  // every replacement at once, whichever entries were changed.
  vesk::RuntimeOperations saved = vesk::Runtime();
  ~RuntimeHooks() { vesk::Runtime() = saved; }
};
// The replacement functions take no context argument, so what they record lives in globals.
// AudioTest clears the count and both lists for each test.
std::atomic<int> g_thread_creates{0};
// Written at each counted thread creation and not cleared by AudioTest, so it says something about
// the current test only after g_thread_creates has risen.
size_t g_start_calls_at_thread_create = 0;
FakeBrowser* g_browser = nullptr;
std::vector<uint32_t> g_map_lengths;
std::vector<void*> g_unmapped;

// Notes how many StartPlayback calls the browser had seen at the moment of creation, then creates
// a real thread. A recorded 0 followed by a later total of 1 proves that the thread came first.
int32_t CountingThreadCreate(vesk::ThreadHandle* thread,
                             vesk::ThreadRoutine routine, void* argument) {
  ++g_thread_creates;
  if (g_browser != nullptr) {
    g_start_calls_at_thread_create =
        g_browser->state().CountCalls("PPB_Audio_StartPlayback");
  }
  return vesk::LinuxRuntimeOperations().thread_create(thread, routine,
                                                      argument);
}

// StartAudioThread takes any nonzero result as failure: it deletes the snapshot and returns false
// before touching the state.
int32_t FailingThreadCreate(vesk::ThreadHandle*, vesk::ThreadRoutine, void*) {
  return EAGAIN;
}

// Records the length as requested, after PluginAudio has rounded it, and then really maps the
// memory, because the audio thread will write to it.
void* RecordingMap(int32_t desc, uint32_t byte_count) {
  g_map_lengths.push_back(byte_count);
  return vesk::LinuxRuntimeOperations().map_shared(desc, byte_count);
}

int32_t RecordingUnmap(void* address, uint32_t byte_count) {
  g_unmapped.push_back(address);
  return vesk::LinuxRuntimeOperations().unmap(address, byte_count);
}

// True when the peer of |fd| has closed its end (a read sees end of stream).
bool PeerClosed(int fd) {
  // This read blocks while the other end is open and silent, so call it only where the close must
  // already have happened. A peer that wrongly stays open hangs the test instead of giving false.
  char byte;
  return read(fd, &byte, 1) == 0;
}

// One audio resource made through the table, with its streams.
struct AudioTest {
  FakeBrowser browser;
  AudioProbe probe;
  RuntimeHooks hooks;
  PP_Resource audio = 0;
  int browser_sync = -1;          // the browser's end of the latest stream
  std::vector<int> browser_ends;  // closed at the end

  AudioTest() {
    g_browser = &browser;
    g_thread_creates = 0;
    g_map_lengths.clear();
    g_unmapped.clear();
    // Installed before Create, so no thread, mapping or unmapping of this object escapes the
    // counters. A test that wants another replacement must set it after constructing AudioTest, or
    // it is overwritten here.
    vesk::Runtime().thread_create = CountingThreadCreate;
    vesk::Runtime().map_shared = RecordingMap;
    vesk::Runtime().unmap = RecordingUnmap;
    audio = Audio()->Create(1, 7, AudioCallback, &probe);
    REQUIRE(audio != 0);
  }
  // This body runs before the members are destroyed, so a thread that is still playing is joined
  // while the probe and its pipe exist, and the unmapping still goes through the recording hook.
  ~AudioTest() {
    // Releasing the last reference destroys the object, which ends a
    // thread that still runs.
    if (audio != 0) ResourceRegistry::Get()->ReleaseModuleReference(audio);
    for (int fd : browser_ends) close(fd);
    g_browser = nullptr;
  }

  // The raw pointer relies on the module reference held through audio. Once a test has released
  // that reference there is no object to return, and state() must not be called.
  PluginAudio* object() {
    return PluginAudio::FromResource(
        ResourceRegistry::Get()->Lookup(audio).get());
  }
  PluginAudio::State state() { return object()->state(); }

  // Delivers a stream said to be |shm_size| bytes over memory of
  // |real_size| bytes filled with 0xab; the browser stops it through its
  // end of the new sync socket. Returns the handler's result.
  int32_t DeliverStream(int32_t shm_size, int64_t real_size = -1) {
    const int shm = memfd_create("audio-test", MFD_CLOEXEC);
    REQUIRE(shm >= 0);
    // Without real_size the memory is exactly as large as claimed. A negative shm_size therefore
    // needs an explicit real_size, since ftruncate rejects a negative length.
    const off_t bytes = real_size >= 0 ? real_size : shm_size;
    REQUIRE(ftruncate(shm, bytes) == 0);
    // The fill is nonzero on purpose: a callback that then finds 0 in the first byte proves that
    // StartAudioThread cleared the buffer.
    std::vector<unsigned char> fill(static_cast<size_t>(bytes), 0xab);
    if (bytes > 0) REQUIRE(pwrite(shm, fill.data(), fill.size(), 0) == bytes);
    int pair[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    browser_sync = pair[1];
    // Each browser end is kept until the fixture goes, even after a later delivery replaces
    // browser_sync, so tests can still look at the older sockets.
    browser_ends.push_back(pair[1]);
    {
      // Gives the fake browser the socket on which it sends the stop value when asked to stop
      // playback. The lock is needed because the fake's state is shared.
      std::lock_guard<std::mutex> lock(browser.state().mutex);
      browser.state().audio_sync_fd = pair[1];
    }
    proxy_testing::HandlerCall call;
    // The handler takes over shm and pair[0], so the test must not close them, not even when the
    // stream is refused.
    ppapi_proxy::PppAudioRpcServer::PPP_Audio_StreamCreated(
        &call.rpc, call.done(), audio, shm, shm_size, pair[0]);
    CHECK(call.runs == 1);
    return call.rpc.result;
  }

  void WriteSync(const void* bytes, size_t count) {
    // With MSG_NOSIGNAL, a socket whose other end is closed makes send fail, and REQUIRE reports
    // it, instead of SIGPIPE ending the whole test process.
    REQUIRE(send(browser_sync, bytes, count, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(count));
  }
  // Asks for one buffer and waits until the callback has filled it.
  void RequestBuffer() {
    // Any four bytes that do not decode to -1 ask for a buffer; zeros decode to 0. All four are
    // needed, because a shorter read ends the thread.
    const unsigned char request[4] = {0, 0, 0, 0};
    WriteSync(request, 4);
    char byte;
    REQUIRE(read(probe.ack[0], &byte, 1) == 1);
  }
  // Takes the socket away from the fake, so a later StopPlayback succeeds without sending a stop
  // value. A thread that has not ended by its own means would then leave the join waiting.
  void StopSendingStopValue() {
    std::lock_guard<std::mutex> lock(browser.state().mutex);
    browser.state().audio_sync_fd = -1;
  }
};

}  // namespace

TEST_CASE("stream first: the thread starts before the browser is asked") {
  AudioTest test;
  CHECK(test.state() == PluginAudio::kNoStream);
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  CHECK(test.state() == PluginAudio::kStreamReady);
  CHECK(g_thread_creates == 0);
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kPlaying);
  CHECK(g_thread_creates == 1);
  // The total below is 1 while the count at thread creation is 0, so the browser was asked only
  // after the thread existed.
  CHECK(g_start_calls_at_thread_create == 0);
  CHECK(test.browser.state().CountCalls("PPB_Audio_StartPlayback") == 1);

  test.RequestBuffer();
  CHECK(test.probe.calls == 1);
  CHECK(test.probe.first_byte == 0);  // zeroed when the thread started
  CHECK(test.probe.size == 4096u);
  CHECK(test.probe.buffer.load() == test.object()->buffer());
  test.RequestBuffer();
  CHECK(test.probe.first_byte == 0x5a);  // zeroed once per start only

  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kStreamReady);
  // Still two after the stop: the stop value ended the loop without running the callback a third
  // time.
  CHECK(test.probe.calls == 2);
}

TEST_CASE("StartPlayback first: the stream starts the thread on arrival") {
  AudioTest test;
  // The browser's refusal is only passed back as the return value. The pending start is remembered
  // all the same, which is why the delivery below starts the thread.
  test.browser.state().start_playback_answer = 0;
  CHECK(Audio()->StartPlayback(test.audio) == PP_FALSE);  // browser's answer
  CHECK(test.state() == PluginAudio::kStartPending);
  CHECK(g_thread_creates == 0);
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  CHECK(test.state() == PluginAudio::kPlaying);
  CHECK(g_thread_creates == 1);
  test.RequestBuffer();
  CHECK(test.probe.first_byte == 0);
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kStreamReady);
}

// StopPlayback takes the state from kStartPending back to kNoStream. StreamCreated then finds no
// pending start, so it maps the stream and goes to kStreamReady without creating a thread.
TEST_CASE(
    "stopping before the stream leaves a later stream ready, not playing") {
  AudioTest test;
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kStartPending);
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kNoStream);
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  CHECK(test.state() == PluginAudio::kStreamReady);
  CHECK(g_thread_creates == 0);
}

TEST_CASE("the thread ends on -1 or a short read, without another callback") {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool close_after;
  };
  // Four 0xff bytes decode to 0xffffffff, which is -1 as an int32_t. The other two cases end the
  // loop through the length check: two bytes or none arrive where four are required.
  const Case kCases[] = {
      {"stop value", {0xff, 0xff, 0xff, 0xff}, false},
      {"two bytes, then closed", {0, 0}, true},
      {"closed", {}, true},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    AudioTest test;
    CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
    CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
    test.RequestBuffer();
    if (!c.bytes.empty()) test.WriteSync(c.bytes.data(), c.bytes.size());
    // Shutting down only the write side gives the thread its end of stream but leaves the
    // descriptor open, so the fixture can still close it exactly once.
    if (c.close_after) shutdown(test.browser_sync, SHUT_WR);
    // The browser writes nothing more: the join returns only because the
    // thread has ended by itself.
    test.StopSendingStopValue();
    CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
    CHECK(test.state() == PluginAudio::kStreamReady);
    // The one call is from RequestBuffer; the two zero bytes are not taken as a request.
    CHECK(test.probe.calls == 1);
  }
}

TEST_CASE("a failed StopPlayback leaves the thread running") {
  AudioTest test;
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  // The browser is asked before the thread is joined. When that call fails no stop value can be
  // counted on and a join might wait forever, so the thread and kPlaying stay as they are.
  test.browser.state().failing = {"PPB_Audio_StopPlayback"};
  CHECK(Audio()->StopPlayback(test.audio) == PP_FALSE);
  CHECK(test.state() == PluginAudio::kPlaying);
  test.RequestBuffer();  // still served
  CHECK(test.probe.calls == 1);
  test.browser.state().failing.clear();
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
  CHECK(test.state() == PluginAudio::kStreamReady);
}

TEST_CASE("4096 bytes are mapped as 65536 and the callback gets 4096") {
  AudioTest test;
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  REQUIRE(g_map_lengths.size() == 1);
  // The mapping length is rounded up to 65536, but shm_size_ keeps the delivered 4096. The zeroing
  // and the callback use the smaller number, so nothing is written past the memory the browser
  // supplied.
  CHECK(g_map_lengths[0] == 65536u);
  CHECK(test.object()->shm_size() == 4096u);
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  test.RequestBuffer();
  CHECK(test.probe.size == 4096u);
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
}

// The thread can be started from two places, and both are tried: by StartPlayback on a ready
// stream, and by StreamCreated when a start is pending.
TEST_CASE(
    "a thread that cannot start fails StartPlayback without the browser") {
  {
    AudioTest test;
    vesk::Runtime().thread_create = FailingThreadCreate;
    CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
    CHECK(Audio()->StartPlayback(test.audio) == PP_FALSE);
    CHECK(test.state() == PluginAudio::kStreamReady);
    CHECK(test.browser.state().CountCalls("PPB_Audio_StartPlayback") == 0);
  }
  {
    AudioTest pending;
    vesk::Runtime().thread_create = FailingThreadCreate;
    // PP_TRUE although no thread could be created: without a stream nothing tries to create one
    // yet, and the answer is the browser's.
    CHECK(Audio()->StartPlayback(pending.audio) == PP_TRUE);
    CHECK(pending.DeliverStream(4096) == vesk::SRPC_OK);
    // StreamCreated does not pass the failed start on: the handler still reports SRPC_OK, and the
    // state stays kStartPending because only a successful start changes it.
    CHECK(pending.state() == PluginAudio::kStartPending);
  }
}

TEST_CASE("a stream for a resource without audio is acknowledged and closed") {
  FakeBrowser browser;
  int shm[2], sync[2];
  REQUIRE(pipe(shm) == 0);
  REQUIRE(pipe(sync) == 0);
  proxy_testing::HandlerCall call;
  // No object is registered under 4242. The handler gets the write ends, so the read ends kept
  // here show end of stream once it has closed them.
  ppapi_proxy::PppAudioRpcServer::PPP_Audio_StreamCreated(
      &call.rpc, call.done(), 4242, shm[1], 4096, sync[1]);
  CHECK(call.runs == 1);
  CHECK(call.rpc.result == vesk::SRPC_OK);
  CHECK(PeerClosed(shm[0]));
  CHECK(PeerClosed(sync[0]));
  close(shm[0]);
  close(sync[0]);
}

TEST_CASE("streams with a bad size are refused and closed, still 256") {
  struct Case {
    const char* name;
    int32_t shm_size;
    int64_t real_size;
  };
  const Case kCases[] = {
      {"negative", -4096, 4096},
      {"larger than the memory", 8192, 4096},
      {"far larger than the memory", 0x7fffffff, 4096},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    AudioTest test;
    // The refusal is not reported to the browser; the handler answers SRPC_OK. It shows only in
    // the untouched object and the closed socket.
    CHECK(test.DeliverStream(c.shm_size, c.real_size) == vesk::SRPC_OK);
    CHECK(test.state() == PluginAudio::kNoStream);
    CHECK(test.object()->buffer() == nullptr);
    CHECK(test.object()->sync_socket() == -1);
    CHECK(g_map_lengths.empty());
    CHECK(PeerClosed(test.browser_sync));
  }
}

TEST_CASE("a second stream while playing is refused; the old one stays") {
  AudioTest test;
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  void* const old_buffer = test.object()->buffer();
  const int old_browser_sync = test.browser_sync;
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  CHECK(test.DeliverStream(8192) == vesk::SRPC_OK);
  // The refused descriptors were still owned by StreamCreated's parameters, so they closed when it
  // returned.
  CHECK(PeerClosed(test.browser_sync));  // the new stream's socket
  CHECK(test.object()->buffer() == old_buffer);
  CHECK(test.object()->shm_size() == 4096u);
  CHECK(g_unmapped.empty());
  CHECK(test.state() == PluginAudio::kPlaying);
  // DeliverStream pointed both the test and the fake at the refused stream's socket. Both must go
  // back to the old one, or the request would go to a closed socket and the stop value would never
  // reach the running thread.
  test.browser_sync = old_browser_sync;
  {
    std::lock_guard<std::mutex> lock(test.browser.state().mutex);
    test.browser.state().audio_sync_fd = old_browser_sync;
  }
  test.RequestBuffer();
  CHECK(test.probe.buffer.load() == old_buffer);
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
}

TEST_CASE("a second stream while not playing releases the old one") {
  AudioTest test;
  CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
  void* const old_buffer = test.object()->buffer();
  const int old_browser_sync = test.browser_sync;
  CHECK(test.DeliverStream(8192) == vesk::SRPC_OK);
  // One unmapping for two deliveries: the first mapping is gone and the second is still in use.
  // The first stream's socket closes when the new descriptor is moved over it.
  REQUIRE(g_unmapped.size() == 1);
  CHECK(g_unmapped[0] == old_buffer);
  CHECK(PeerClosed(old_browser_sync));
  CHECK(test.object()->shm_size() == 8192u);
  CHECK(test.state() == PluginAudio::kStreamReady);
  CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
  test.RequestBuffer();
  CHECK(test.probe.size == 8192u);
  CHECK(Audio()->StopPlayback(test.audio) == PP_TRUE);
}

TEST_CASE("an audio object released while playing ends its thread first") {
  struct Case {
    const char* name;
    bool browser_stop_fails;
  };
  const Case kCases[] = {
      {"the browser stops the stream", false},
      {"the browser's stop fails", true},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    AudioTest test;
    CHECK(test.DeliverStream(4096) == vesk::SRPC_OK);
    CHECK(Audio()->StartPlayback(test.audio) == PP_TRUE);
    test.RequestBuffer();
    if (c.browser_stop_fails) {
      // With this failure no stop value is sent. The destructor still gets the thread to end,
      // because shutting down the module's socket wakes its blocked read.
      test.browser.state().failing = {"PPB_Audio_StopPlayback"};
    }
    const PP_Resource audio = test.audio;
    ppapi_proxy::PluginCore::GetInterface()->ReleaseResource(audio);
    // The reference is already released, so this keeps the fixture's destructor from releasing it
    // a second time.
    test.audio = 0;
    CHECK(ResourceRegistry::Get()->Lookup(audio).get() == nullptr);
    CHECK(test.browser.state().CountCalls("PPB_Audio_StopPlayback " +
                                          std::to_string(audio)) == 1);
    CHECK(test.browser.state().released.at(audio) == 1);
    // The thread was joined, then the memory unmapped and the socket closed.
    CHECK(g_unmapped.size() == 1);
    CHECK(PeerClosed(test.browser_sync));
    CHECK(test.probe.calls == 1);
  }
}

TEST_CASE("audio queries and configs go to the browser") {
  FakeBrowser browser;
  // Resource 300 was never created here, yet it gets an answer, so these queries go to the browser
  // and not to the registry. StartPlayback and StopPlayback below need a registered object and
  // fail without a browser call.
  CHECK(Audio()->IsAudio(300) == PP_TRUE);
  CHECK(Audio()->GetCurrentConfig(300) == 77);
  CHECK(Audio()->StartPlayback(4242) == PP_FALSE);  // not an audio object
  CHECK(Audio()->StopPlayback(4242) == PP_FALSE);
  CHECK(browser.state().CountCalls("PPB_Audio_StartPlayback") == 0);
  const PPB_AudioConfig* config =
      ppapi_proxy::PluginAudioConfig::GetInterface();
  const PP_Resource made =
      config->CreateStereo16Bit(1, PP_AUDIOSAMPLERATE_44100, 2048);
  CHECK(made != 0);
  CHECK(browser.state().CountCalls(
            "PPB_AudioConfig_CreateStereo16Bit 1 44100 2048") == 1);
  CHECK(config->RecommendSampleFrameCount(PP_AUDIOSAMPLERATE_48000, 100) ==
        512u);
  CHECK(config->IsAudioConfig(made) == PP_TRUE);
  CHECK(config->GetSampleRate(made) == PP_AUDIOSAMPLERATE_44100);
  // Created with 2048 but reported as 1024, the fake's fixed answer: the proxy keeps no copy of
  // the configuration and passes on what the browser says.
  CHECK(config->GetSampleFrameCount(made) == 1024u);

  // From here each listed call fails, and every operation must turn that into its own failure
  // value: 0, PP_FALSE or PP_AUDIOSAMPLERATE_NONE.
  browser.state().failing = {"PPB_Audio_Create",
                             "PPB_Audio_IsAudio",
                             "PPB_Audio_GetCurrentConfig",
                             "PPB_AudioConfig_CreateStereo16Bit",
                             "PPB_AudioConfig_RecommendSampleFrameCount",
                             "PPB_AudioConfig_IsAudioConfig",
                             "PPB_AudioConfig_GetSampleRate",
                             "PPB_AudioConfig_GetSampleFrameCount"};
  CHECK(Audio()->Create(1, made, AudioCallback, nullptr) == 0);
  CHECK(Audio()->IsAudio(300) == PP_FALSE);
  CHECK(Audio()->GetCurrentConfig(300) == 0);
  CHECK(config->CreateStereo16Bit(1, PP_AUDIOSAMPLERATE_44100, 2048) == 0);
  CHECK(config->RecommendSampleFrameCount(PP_AUDIOSAMPLERATE_44100, 2048) ==
        0u);
  CHECK(config->IsAudioConfig(made) == PP_FALSE);
  CHECK(config->GetSampleRate(made) == PP_AUDIOSAMPLERATE_NONE);
  CHECK(config->GetSampleFrameCount(made) == 0u);
}

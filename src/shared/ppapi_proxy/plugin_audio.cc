// PluginAudio: the stream, its mapping and the audio thread.
#include "src/shared/ppapi_proxy/plugin_audio.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/shared_memory_size.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_image_data.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"
#include "srpc/browser_methods.h"

namespace ppapi_proxy {
namespace {

// The sync socket's "end the audio thread" value.
constexpr int32_t kStopValue = -1;

int32_t LittleEndianInt32(const unsigned char bytes[4]) {
  const uint32_t value = static_cast<uint32_t>(bytes[0]) |
                         static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
  int32_t signed_value;
  std::memcpy(&signed_value, &value, sizeof(signed_value));
  return signed_value;
}

}  // namespace

PluginAudio::PluginAudio() { ProxyTrace("PluginAudio::PluginAudio()\n"); }

PluginAudio::~PluginAudio() {
  ProxyTrace("PluginAudio::~PluginAudio()\n");
  if (state_ == kPlaying && !EndThreadForDestruction()) {
    // The thread may still write into the buffer and read the socket, so
    // both stay as they are for the life of the process: a deliberate leak
    // rather than memory pulled from under a running thread. The thread
    // works on its own snapshot, not on this object.
    ProxyTrace("PluginAudio::~PluginAudio: audio thread still running\n");
    new (std::nothrow) vesk::SharedMapping(std::move(mapping_));
    shm_.Release();
    sync_socket_.Release();
    return;
  }
  mapping_.Reset();
  shm_size_ = 0;
  shm_.Reset();
  sync_socket_.Reset();
}

bool PluginAudio::InitFromBrowserResource(PP_Resource resource) {
  ProxyTrace("PluginAudio::InitFromBrowserResource resource=%x\n", resource);
  resource_ = resource;
  return true;
}

void PluginAudio::SetCallback(PPB_Audio_Callback user_callback,
                              void* user_data) {
  user_callback_ = user_callback;
  user_data_ = user_data;
}

void PluginAudio::StreamCreated(vesk::ScopedDescriptor shm, int32_t shm_size,
                                vesk::ScopedDescriptor sync_socket) {
  ProxyTrace("PluginAudio::StreamCreated shm=%x shm_size=%u\n", shm.desc(),
             static_cast<uint32_t>(shm_size));
  if (state_ == kPlaying) {
    // The running thread reads the current stream; it is never replaced
    // under it. The new descriptors are closed on return.
    ProxyTrace("PluginAudio::StreamCreated: refused while playing\n");
    return;
  }
  // The callback will write |shm_size| bytes: they must really be there, or
  // the writes beyond the memory's end would fault.
  if (shm_size < 0 ||
      !vesk::SharedMemoryHolds(shm.desc(), static_cast<uint32_t>(shm_size))) {
    ProxyTrace("PluginAudio::StreamCreated: refused, memory too small\n");
    return;
  }
  // No thread runs, so the older stream (if any) can go now.
  mapping_.Reset();
  shm_ = std::move(shm);
  sync_socket_ = std::move(sync_socket);
  shm_size_ = static_cast<uint32_t>(shm_size);
  const uint32_t length = RoundToAllocationGranularity(shm_size_);
  if (length != 0) mapping_ = vesk::SharedMapping::Map(shm_.desc(), length);
  if (!mapping_.valid()) return;
  if (state_ == kStartPending) {
    StartAudioThread();
  } else {
    state_ = kStreamReady;
  }
}

bool PluginAudio::StartAudioThread() {
  ProxyTrace("PluginAudio::StartAudioThread\n");
  if (!mapping_.valid()) return false;
  std::memset(mapping_.address(), 0, shm_size_);
  ThreadStream* stream = new (std::nothrow)
      ThreadStream{this,      sync_socket_.desc(), mapping_.address(),
                   shm_size_, user_callback_,      user_data_};
  if (stream == nullptr) return false;
  vesk::ThreadHandle thread = 0;
  if (vesk::Runtime().thread_create(&thread, AudioThread, stream) != 0) {
    delete stream;
    return false;
  }
  audio_thread_ = thread;
  state_ = kPlaying;
  return true;
}

bool PluginAudio::StopAudioThread() {
  ProxyTrace("PluginAudio::StopAudioThread\n");
  if (vesk::Runtime().thread_join(audio_thread_) != 0) return false;
  audio_thread_ = 0;
  state_ = kStreamReady;
  return true;
}

// static
void* PluginAudio::AudioThread(void* argument) {
  ThreadStream* stream = static_cast<ThreadStream*>(argument);
  ProxyTrace("PluginAudio::AudioThread self=%p\n",
             static_cast<const void*>(stream->owner));
  for (;;) {
    unsigned char bytes[4];
    // Failure leaves the runtime's error in this thread's errno.
    if (vesk::Runtime().read(stream->sync_socket, bytes, sizeof(bytes)) !=
        static_cast<int32_t>(sizeof(bytes))) {
      break;
    }
    if (LittleEndianInt32(bytes) == kStopValue) break;
    if (stream->user_callback != nullptr) {
      stream->user_callback(stream->buffer, stream->shm_size,
                            stream->user_data);
    }
  }
  delete stream;
  return nullptr;
}

bool PluginAudio::EndThreadForDestruction() {
  // The registry no longer knows this object, so the table's StopPlayback
  // would find nothing; the browser is asked directly. Its answer is not
  // relied on: shutting the socket down wakes the thread's read whatever
  // the browser did, and the stream is being thrown away anyway.
  if (MainChannel() != nullptr) {
    int32_t success = 0;
    vesk::PpbRpcClient::PPB_Audio_StopPlayback(MainChannel(), resource_,
                                               &success);
  }
  if (vesk::Runtime().shutdown_socket(sync_socket_.desc()) != 0) return false;
  if (vesk::Runtime().thread_join(audio_thread_) != 0) return false;
  audio_thread_ = 0;
  state_ = kStreamReady;
  return true;
}

}  // namespace ppapi_proxy

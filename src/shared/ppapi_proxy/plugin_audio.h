// PluginAudio, the module-side state of an audio output: the stream the
// browser hands over (shared sample memory and a sync socket), its mapping,
// the audio thread that fills the memory through the module's callback, and
// the state machine that reconciles the two orders in which StartPlayback
// and the stream can arrive. Also the getters of the proxy's "PPB_Audio;0.5"
// and "PPB_AudioConfig;0.5" tables, which live in their own files.
//
// Threads: every operation runs on the main thread except the audio thread's
// body. The audio thread works on a snapshot of the stream taken when it
// starts; the main thread changes the stream only while no audio thread
// runs and releases it only after the thread has ended.
#ifndef SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_
#define SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_

#include <cstdint>

#include "platform/runtime.h"
#include "platform/scoped_descriptor.h"
#include "platform/shared_mapping.h"
#include "ppapi/c/ppb_audio.h"
#include "ppapi/c/ppb_audio_config.h"
#include "src/shared/ppapi_proxy/plugin_resource.h"

namespace ppapi_proxy {

class PluginAudio : public PluginResource {
 public:
  enum State : int32_t {
    kNoStream = 0,      // no stream yet, playback not requested
    kStartPending = 1,  // playback requested before the stream arrived
    kStreamReady = 2,   // stream mapped, audio thread not running
    kPlaying = 3,       // audio thread running
  };

  // Traces "PluginAudio::GetInterface\n", then returns the table.
  static const PPB_Audio* GetInterface();
  static PluginAudio* FromResource(PluginResource* resource) {
    return resource != nullptr ? resource->ToAudio() : nullptr;
  }

  PluginAudio();
  // Ends a running audio thread before the stream is unmapped and closed.
  ~PluginAudio() override;

  // Remembers the browser's handle (the destructor needs it to stop the
  // stream); asks the browser nothing.
  bool InitFromBrowserResource(PP_Resource resource) override;
  PluginAudio* ToAudio() override { return this; }

  // Set by Create before the server loop can deliver a stream.
  void SetCallback(PPB_Audio_Callback user_callback, void* user_data);

  // Takes over a stream the browser delivered: both descriptors are owned
  // from here on. Refused (descriptors closed, nothing else changes) while
  // the audio thread runs, for a negative size, or for memory smaller than
  // |shm_size|. Otherwise any older stream is released and the new one
  // mapped; a pending start then starts the audio thread.
  void StreamCreated(vesk::ScopedDescriptor shm, int32_t shm_size,
                     vesk::ScopedDescriptor sync_socket);
  // Zeroes the buffer and starts the audio thread; false (state unchanged)
  // without a mapped buffer or when the thread cannot be started.
  bool StartAudioThread();
  // Joins the audio thread, which must be about to end; false (state
  // unchanged) when the join fails.
  bool StopAudioThread();

  State state() const { return state_; }
  void set_state(State state) { state_ = state; }
  void* buffer() const { return mapping_.address(); }
  uint32_t shm_size() const { return shm_size_; }
  int32_t shm() const { return shm_.desc(); }
  int32_t sync_socket() const { return sync_socket_.desc(); }

 private:
  // What the audio thread works on, copied when it starts.
  struct ThreadStream {
    const PluginAudio* owner;  // for the trace only
    int32_t sync_socket;
    void* buffer;
    uint32_t shm_size;
    PPB_Audio_Callback user_callback;
    void* user_data;
  };

  static void* AudioThread(void* stream);
  // The destructor's stop: tells the browser, wakes the thread and joins it.
  // False when the thread could not be made to end.
  bool EndThreadForDestruction();

  vesk::ScopedDescriptor sync_socket_;
  vesk::ScopedDescriptor shm_;
  uint32_t shm_size_ = 0;
  vesk::SharedMapping mapping_;  // the buffer
  State state_ = kNoStream;
  vesk::ThreadHandle audio_thread_ = 0;
  PPB_Audio_Callback user_callback_ = nullptr;
  void* user_data_ = nullptr;
  PP_Resource resource_ = 0;
};

class PluginAudioConfig {
 public:
  static const PPB_AudioConfig* GetInterface();
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_PLUGIN_AUDIO_H_

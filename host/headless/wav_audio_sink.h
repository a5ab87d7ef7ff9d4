// The audio of a headless run: a sink that writes the buffers of the first
// stream that plays to a WAV file (at that stream's rate). Buffers of
// other streams are counted, not mixed: a run records one sound.
#ifndef HOST_HEADLESS_WAV_AUDIO_SINK_H_
#define HOST_HEADLESS_WAV_AUDIO_SINK_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "host/audio/audio_sink.h"
#include "host/headless/wav_writer.h"

namespace vesk_host {

class WavAudioSink : public AudioSink {
 public:
  // Creates |path|; false with |error| set on failure.
  bool Open(const std::string& path, std::string* error);
  // Any thread (the streams' clocks); ignored once finished.
  void ReceiveAudio(int32_t stream, const AudioConfig& config,
                    const int16_t* samples, uint32_t frame_count) override;
  // Writes the header and closes the file; no buffer is taken after it.
  bool Finish(std::string* error);

  uint64_t frames_written();
  uint64_t buffers_ignored();

 private:
  std::mutex mutex_;
  WavWriter writer_;          // guarded by mutex_
  int32_t stream_ = 0;        // guarded by mutex_: the stream recorded
  uint64_t ignored_ = 0;      // guarded by mutex_
  bool finished_ = false;     // guarded by mutex_
};

}  // namespace vesk_host

#endif  // HOST_HEADLESS_WAV_AUDIO_SINK_H_

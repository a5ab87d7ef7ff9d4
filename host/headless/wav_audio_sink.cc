// The headless run's audio sink.
#include "host/headless/wav_audio_sink.h"

namespace vesk_host {

// Feeds the audio of a headless run to one WavWriter, holding mutex_ in every method because
// several threads may call in. Buffers count only between Open and Finish, and the first of them
// fixes the stream whose samples are kept.
bool WavAudioSink::Open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_.Open(path, error);
}

void WavAudioSink::ReceiveAudio(int32_t stream, const AudioConfig& config,
                                const int16_t* samples, uint32_t frame_count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_ || !writer_.is_open()) return;
  // Zero means that no stream is chosen yet. The rate may be set this late, after Open has written
  // a header, because the writer's Finish writes the header again.
  if (stream_ == 0) {
    stream_ = stream;
    writer_.set_sample_rate(config.sample_rate);
  }
  if (stream != stream_) {
    ++ignored_;
    return;
  }
  writer_.Append(samples, frame_count);
}

bool WavAudioSink::Finish(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set even when no file is open, so later buffers return early; finishing a run that never
  // opened a file counts as success.
  finished_ = true;
  if (!writer_.is_open()) return true;
  return writer_.Finish(error);
}

uint64_t WavAudioSink::frames_written() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_.frames_written();
}

uint64_t WavAudioSink::buffers_ignored() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ignored_;
}

}  // namespace vesk_host

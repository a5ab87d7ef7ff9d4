// The audio source: hand-over of frequency and volume, and the callback
// that turns them into one buffer of samples.
#include "tone/tone_audio_source.h"

#include <cstring>

#include "tone/tone_ranges.h"

namespace tone_pp {
namespace {

constexpr uint32_t kBytesPerFrame = 4;

double Clamped(double value, double low, double high, double fallback) {
  double clamped = fallback;
  ClampToRange(value, low, high, &clamped);
  return clamped;
}

}  // namespace

ToneAudioSource::ToneAudioSource(double sample_rate_hz, double frequency_hz,
                                 double volume)
    : frequency_hz_(Clamped(frequency_hz, kMinFrequencyHz, kMaxFrequencyHz,
                            kStartFrequencyHz)),
      volume_(Clamped(volume, kMinVolume, kMaxVolume, kStartVolume)),
      generator_(sample_rate_hz) {}

void ToneAudioSource::SetFrequency(double frequency_hz) {
  double clamped = 0.0;
  if (!ClampToRange(frequency_hz, kMinFrequencyHz, kMaxFrequencyHz, &clamped))
    return;
  frequency_hz_.store(clamped, std::memory_order_relaxed);
}

void ToneAudioSource::SetVolume(double volume) {
  double clamped = 0.0;
  if (!ClampToRange(volume, kMinVolume, kMaxVolume, &clamped)) return;
  volume_.store(clamped, std::memory_order_relaxed);
}

// static
void ToneAudioSource::FillBuffer(void* samples, uint32_t byte_count,
                                 void* user_data) {
  if (samples == nullptr || user_data == nullptr) return;
  auto* source = static_cast<ToneAudioSource*>(user_data);
  if (reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) != 0) {
    std::memset(samples, 0, byte_count);
    return;
  }
  // Each value is one atomic on its own; nothing ties the two together, and
  // nothing needs to.
  const double frequency_hz =
      source->frequency_hz_.load(std::memory_order_relaxed);
  const double volume = source->volume_.load(std::memory_order_relaxed);
  const uint32_t frame_count = byte_count / kBytesPerFrame;
  source->generator_.Fill(static_cast<int16_t*>(samples), frame_count,
                          frequency_hz, volume);
  const uint32_t filled = frame_count * kBytesPerFrame;
  std::memset(static_cast<char*>(samples) + filled, 0, byte_count - filled);
}

}  // namespace tone_pp

// The audio record of a served page: one buffer of one module stream as a
// binary WebSocket message on the page's control socket (laid out in
// host/web/PROTOCOL.md).
#ifndef HOST_PROTOCOL_AUDIO_RECORD_H_
#define HOST_PROTOCOL_AUDIO_RECORD_H_

#include <cstdint>
#include <string>

#include "host/audio/audio_config.h"

namespace vesk_host {

// "VKAU" in memory.
constexpr uint32_t kAudioRecordMagic = 0x55414B56;
constexpr uint32_t kAudioRecordHeaderBytes = 20;

// The record of |frame_count| interleaved stereo frames of stream |stream|
// of embed |embed|.
std::string MakeAudioRecord(uint32_t embed, int32_t stream,
                            const AudioConfig& config, const int16_t* samples,
                            uint32_t frame_count);

}  // namespace vesk_host

#endif  // HOST_PROTOCOL_AUDIO_RECORD_H_

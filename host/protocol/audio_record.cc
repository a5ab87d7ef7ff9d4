// Audio records for the page.
#include "host/protocol/audio_record.h"

#include "ppapi/wire/little_endian.h"

namespace vesk_host {

// Builds the record in a string sized up front: five little-endian 32-bit header fields, then the
// stereo samples, low byte first whatever the host's byte order.
std::string MakeAudioRecord(uint32_t embed, int32_t stream,
                            const AudioConfig& config, const int16_t* samples,
                            uint32_t frame_count) {
  // Each frame is two 16-bit samples, so 2 frames give 20 + 8 bytes. Widening first keeps the
  // product from wrapping at 32 bits.
  std::string record(kAudioRecordHeaderBytes + size_t{frame_count} * 4, '\0');
  char* at = &record[0];
  ppapi_wire::StoreLE32(at, kAudioRecordMagic);
  ppapi_wire::StoreLE32(at + 4, embed);
  ppapi_wire::StoreLE32(at + 8, static_cast<uint32_t>(stream));
  ppapi_wire::StoreLE32(at + 12, static_cast<uint32_t>(config.sample_rate));
  ppapi_wire::StoreLE32(at + 16, frame_count);
  at += kAudioRecordHeaderBytes;
  for (size_t i = 0; i < size_t{frame_count} * 2; ++i) {
    // Going through unsigned makes the shift well defined for negative samples: -2 becomes 0xFFFE,
    // stored as FE FF.
    uint16_t sample = static_cast<uint16_t>(samples[i]);
    at[i * 2] = static_cast<char>(sample & 0xFF);
    at[i * 2 + 1] = static_cast<char>(sample >> 8);
  }
  return record;
}

}  // namespace vesk_host

// The WAV writer.
#include "host/headless/wav_writer.h"

#include <errno.h>

#include <cstring>
#include <vector>

#include "ppapi/wire/little_endian.h"

namespace vesk_host {

namespace {

// Builds a WAV file in three steps: Open writes a header for zero samples, Append adds sample
// bytes behind it, and Finish goes back to the start and overwrites the header. data_bytes_ links
// the steps, since Append counts in it and Finish turns it into the sizes. A failed append is kept
// in error_, which stops further appends and is reported by Finish.
void StoreLE16(char* at, uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

}  // namespace

void MakeWavHeader(int32_t sample_rate, uint32_t data_bytes, char* header) {
  const uint16_t kChannels = 2;
  const uint16_t kBitsPerSample = 16;
  // 2 * 16 / 8 gives 4 bytes per frame; the plain 4 used in Append and frames_written relies on
  // this value.
  const uint16_t block_align = kChannels * kBitsPerSample / 8;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, so the 44 header bytes count as 36.
  ppapi_wire::StoreLE32(header + 4, 36 + data_bytes);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  ppapi_wire::StoreLE32(header + 16, 16);  // the PCM format chunk's size
  StoreLE16(header + 20, 1);               // PCM
  StoreLE16(header + 22, kChannels);
  ppapi_wire::StoreLE32(header + 24, static_cast<uint32_t>(sample_rate));
  // Bytes per second: 48000 frames of 4 bytes give 192000.
  ppapi_wire::StoreLE32(header + 28,
                        static_cast<uint32_t>(sample_rate) * block_align);
  StoreLE16(header + 32, block_align);
  StoreLE16(header + 34, kBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  ppapi_wire::StoreLE32(header + 40, data_bytes);
}

// A destructor cannot report failure, so the error text is lost here; a caller that needs it calls
// Finish itself.
WavWriter::~WavWriter() {
  std::string ignored;
  if (file_) Finish(&ignored);
}

bool WavWriter::Open(const std::string& path, std::string* error) {
  if (file_) {
    *error = "a WAV file is open already";
    return false;
  }
  path_ = path;
  // Clears what an earlier file left behind so that the writer can be used again; sample_rate_ is
  // kept.
  error_.clear();
  data_bytes_ = 0;
  frames_dropped_ = 0;
  file_ = ScopedFile(std::fopen(path.c_str(), "wbe"));
  if (!file_) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  char header[kWavHeaderBytes];
  // Takes up the first 44 bytes so that the samples start at their final offset.
  MakeWavHeader(sample_rate_, 0, header);
  if (std::fwrite(header, 1, sizeof(header), file_.get()) != sizeof(header)) {
    *error = "cannot write " + path + ": " + strerror(errno);
    file_.Close();
    return false;
  }
  return true;
}

bool WavWriter::Append(const int16_t* samples, uint32_t frame_count) {
  if (!file_ || !error_.empty()) return false;
  // Counts whole frames, so a frame is never split at the limit. data_bytes_ never passes the
  // limit, so the subtraction cannot wrap.
  uint64_t room_frames = (kMaxWavDataBytes - data_bytes_) / 4;
  uint32_t count = frame_count;
  if (count > room_frames) {
    frames_dropped_ += count - room_frames;
    count = static_cast<uint32_t>(room_frames);
  }
  // A full file is not a failure: the dropped frames are counted and the call still succeeds.
  if (count == 0) return true;
  // Little-endian on disk whatever the host's order.
  std::vector<char> bytes(size_t{count} * 4);
  for (size_t i = 0; i < size_t{count} * 2; ++i) {
    // The cast keeps the bit pattern, so -1 becomes 0xFFFF and is stored as FF FF.
    StoreLE16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    error_ = "cannot write " + path_ + ": " + strerror(errno);
    return false;
  }
  data_bytes_ += count * 4;
  return true;
}

bool WavWriter::Finish(std::string* error) {
  if (!file_) {
    *error = "no WAV file is open";
    return false;
  }
  char header[kWavHeaderBytes];
  MakeWavHeader(sample_rate_, data_bytes_, header);
  // The order matters: after a failed append the header is left alone, and without a successful
  // seek the header would land behind the samples.
  bool ok =
      error_.empty() && std::fseek(file_.get(), 0, SEEK_SET) == 0 &&
      std::fwrite(header, 1, sizeof(header), file_.get()) == sizeof(header);
  if (!ok && error_.empty()) {
    error_ = "cannot finish " + path_ + ": " + strerror(errno);
  }
  // Close runs whether or not the header was written, and its own error is recorded only if there
  // is no earlier one, so the first cause is what the caller sees.
  if (!file_.Close() && error_.empty()) {
    error_ = "cannot finish " + path_ + ": " + strerror(errno);
  }
  if (!error_.empty()) {
    *error = error_;
    return false;
  }
  return true;
}

}  // namespace vesk_host

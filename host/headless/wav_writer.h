// Writes 16-bit stereo PCM as a WAV file: the RIFF header, then the samples
// as they come; Finish writes the final sizes and sample rate into the
// header. A file larger than the format can describe stops growing at its
// limit (the samples past it are dropped and counted).
#ifndef HOST_HEADLESS_WAV_WRITER_H_
#define HOST_HEADLESS_WAV_WRITER_H_

#include <cstdint>
#include <string>

#include "host/base/scoped_file.h"

namespace vesk_host {

// The header's length: the RIFF, "fmt " and "data" chunk heads.
constexpr uint32_t kWavHeaderBytes = 44;
// The most sample bytes one file holds (the RIFF size is 32 bits).
constexpr uint32_t kMaxWavDataBytes = 0xFFFFFFFFu - 36 - 3;

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // finishes an open file
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) |path| and writes a header for no samples yet.
  // False with |error| set on failure.
  bool Open(const std::string& path, std::string* error);
  bool is_open() const { return static_cast<bool>(file_); }
  // The rate the header will name (44100 until set).
  void set_sample_rate(int32_t sample_rate) { sample_rate_ = sample_rate; }
  // Appends |frame_count| frames, left and right interleaved. False (and
  // the file is given up) when writing fails.
  bool Append(const int16_t* samples, uint32_t frame_count);
  // Writes the header's sizes and rate and closes the file. False with
  // |error| set when that fails or an earlier write failed.
  bool Finish(std::string* error);

  uint64_t frames_written() const { return data_bytes_ / 4; }
  uint64_t frames_dropped() const { return frames_dropped_; }

 private:
  ScopedFile file_;
  std::string path_;
  std::string error_;
  int32_t sample_rate_ = 44100;
  uint32_t data_bytes_ = 0;
  uint64_t frames_dropped_ = 0;
};

// The 44 header bytes of a 16-bit stereo file of |data_bytes| sample bytes.
void MakeWavHeader(int32_t sample_rate, uint32_t data_bytes, char* header);

}  // namespace vesk_host

#endif  // HOST_HEADLESS_WAV_WRITER_H_

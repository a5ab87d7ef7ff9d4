// The WAV writer: header fields, sample bytes, finishing, failures.
#include "host/headless/wav_writer.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/testing/read_file_test_support.h"

namespace vesk_host {
namespace {

using file_test::ReadFile;

// Drives WavWriter against real paths and decodes the resulting bytes with helpers of its own, so
// a byte order mistake in the writer would show. The cases run from a file with known samples
// through one with none to a path that cannot be opened and a device that refuses data. TempDir
// gives a case a fresh directory and removes it, with its contents, when the case ends.
uint32_t U32At(const std::string& bytes, size_t at) {
  const unsigned char* b =
      reinterpret_cast<const unsigned char*>(bytes.data() + at);
  // The top byte is made unsigned before the shift, because a value of 0x80 or more moved up by 24
  // bits does not fit in an int.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t U16At(const std::string& bytes, size_t at) {
  // Plain char may be signed; read as unsigned, a byte of 0xFF stays 255 and does not fill the
  // upper bits.
  const unsigned char* b =
      reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/vesk-wav-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so path must be copied after the
    // call.
    REQUIRE(mkdtemp(pattern) != nullptr);
    path = pattern;
  }
  ~TempDir() {
    std::string command = "rm -rf '" + path + "'";
    CHECK(system(command.c_str()) == 0);
  }
  std::string path;
};

TEST_CASE("a WAV file holds a 16-bit stereo header and the samples") {
  TempDir dir;
  std::string path = dir.path + "/tone.wav";
  WavWriter writer;
  std::string error;
  REQUIRE(writer.Open(path, &error));
  // Set after Open, when the first header already names 44100; the check for 48000 below shows
  // that Finish writes the rate again.
  writer.set_sample_rate(48000);
  // Includes both ends of the 16-bit range and negative values, where a wrong sign conversion
  // would show.
  const int16_t first[] = {1, -1, 32767, -32768};
  const int16_t second[] = {0x1234, -0x1234};
  CHECK(writer.Append(first, 2));
  CHECK(writer.Append(second, 1));
  CHECK(writer.frames_written() == 3);
  REQUIRE(writer.Finish(&error));

  std::string bytes = ReadFile(path);
  // Three frames of 4 bytes make 12 sample bytes.
  REQUIRE(bytes.size() == kWavHeaderBytes + 12);
  CHECK(bytes.compare(0, 4, "RIFF") == 0);
  CHECK(U32At(bytes, 4) == 36 + 12);
  CHECK(bytes.compare(8, 8, "WAVEfmt ") == 0);
  CHECK(U32At(bytes, 16) == 16);
  CHECK(U16At(bytes, 20) == 1);  // PCM
  CHECK(U16At(bytes, 22) == 2);  // channels
  CHECK(U32At(bytes, 24) == 48000);
  CHECK(U32At(bytes, 28) == 48000 * 4);
  CHECK(U16At(bytes, 32) == 4);
  CHECK(U16At(bytes, 34) == 16);
  CHECK(bytes.compare(36, 4, "data") == 0);
  CHECK(U32At(bytes, 40) == 12);
  // The samples as unsigned bit patterns: -0x1234 is 0x10000 - 0x1234 = 0xEDCC.
  const uint16_t expected[] = {1, 0xFFFF, 0x7FFF, 0x8000, 0x1234, 0xEDCC};
  for (size_t i = 0; i < 6; ++i) {
    CAPTURE(i);
    CHECK(U16At(bytes, kWavHeaderBytes + i * 2) == expected[i]);
  }
}

TEST_CASE("a WAV file without samples is a valid empty file") {
  TempDir dir;
  std::string path = dir.path + "/silence.wav";
  {
    // The inner scope ends before the file is read, so the header has left the stream's buffer by
    // then.
    WavWriter writer;
    std::string error;
    REQUIRE(writer.Open(path, &error));
    // Finished by the destructor.
  }
  std::string bytes = ReadFile(path);
  REQUIRE(bytes.size() == kWavHeaderBytes);
  CHECK(U32At(bytes, 4) == 36);
  // No rate was set, so the default stands.
  CHECK(U32At(bytes, 24) == 44100);
  CHECK(U32At(bytes, 40) == 0);
}

TEST_CASE("a WAV file that cannot be made fails with its path") {
  WavWriter writer;
  std::string error;
  CHECK_FALSE(writer.Open("/nonexistent-dir/x.wav", &error));
  CHECK(error.find("/nonexistent-dir/x.wav") != std::string::npos);
  // A failed Open leaves no file in the writer, which is why Append and Finish below fail as well.
  CHECK_FALSE(writer.is_open());
  const int16_t samples[] = {1, 2};
  CHECK_FALSE(writer.Append(samples, 1));
  CHECK_FALSE(writer.Finish(&error));
}

TEST_CASE("a WAV file whose writes fail reports it at Finish") {
  // The case is skipped where the system has no writable /dev/full.
  if (access("/dev/full", W_OK) != 0) return;
  WavWriter writer;
  std::string error;
  // The header fits in the stream's buffer; the samples do not.
  REQUIRE(writer.Open("/dev/full", &error));
  // 65536 samples are 32768 frames, or 131072 bytes.
  std::vector<int16_t> samples(1 << 16);
  bool appended = writer.Append(samples.data(), 1 << 15);
  std::string finish_error;
  // How the stream buffers decides whether Append or Finish meets the error, so the test accepts
  // either. Finish runs only if the append succeeded, and only then is its text checked.
  CHECK_FALSE((appended && writer.Finish(&finish_error)));
  if (appended) CHECK(finish_error.find("/dev/full") != std::string::npos);
}

}  // namespace
}  // namespace vesk_host

// The page's audio record: header fields and little-endian samples.
#include "host/protocol/audio_record.h"

#include <doctest/doctest.h>

#include <string>

namespace vesk_host {
namespace {

// Builds one record and checks its header fields and sample bytes, reading integers back byte by
// byte so the result does not depend on the host's byte order. The top byte is widened to unsigned
// before its shift, since 0x80 or more would not fit a signed int.
uint32_t U32At(const std::string& bytes, size_t at) {
  const unsigned char* b =
      reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

TEST_CASE("an audio record carries its embed, stream, rate and samples") {
  // Two stereo frames, chosen to show byte order and sign: 0x1234 must appear as 34 12, and -32768
  // as 00 80.
  const int16_t samples[] = {1, -2, 0x1234, -32768};
  std::string record =
      MakeAudioRecord(9, 42, AudioConfig{48000, 2}, samples, 2);
  REQUIRE(record.size() == kAudioRecordHeaderBytes + 8);
  CHECK(record.compare(0, 4, "VKAU") == 0);
  CHECK(U32At(record, 4) == 9);
  CHECK(U32At(record, 8) == 42);
  CHECK(U32At(record, 12) == 48000);
  CHECK(U32At(record, 16) == 2);
  const unsigned char expected[] = {0x01, 0x00, 0xFE, 0xFF,
                                    0x34, 0x12, 0x00, 0x80};
  for (size_t i = 0; i < sizeof(expected); ++i) {
    CAPTURE(i);
    CHECK(static_cast<unsigned char>(record[kAudioRecordHeaderBytes + i]) ==
          expected[i]);
  }
}

}  // namespace
}  // namespace vesk_host

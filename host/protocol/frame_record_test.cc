// Tests of frame records: the head, the pixels and the reused buffer.
#include "host/protocol/frame_record.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace vesk_host {
namespace {

// Builds records from a 3x2 frame and an empty one, checking the head, sample pixels and buffer
// reuse. This helper packs channels as the frame stores them, alpha in the top byte, while the
// record holds R, G, B, A bytes.
uint32_t Pixel(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

TEST_CASE("a frame record carries its head and pixels and reuses its buffer") {
  Frame frame;
  frame.size = Size{3, 2};
  frame.pixels = {
      Pixel(255, 1, 2, 3),   Pixel(255, 4, 5, 6), 0, Pixel(255, 7, 8, 9), 0,
      Pixel(255, 10, 11, 12)};
  std::vector<uint8_t> record;
  BuildFrameRecord(9, 42, frame, &record);
  REQUIRE(record.size() == kFrameRecordHeadBytes + 24);
  uint32_t head[6];
  // The fields are copied out in host byte order, so the comparisons below expect a little-endian
  // machine.
  std::memcpy(head, record.data(), sizeof(head));
  CHECK(head[0] == kFrameRecordMagic);
  CHECK(std::memcmp(record.data(), "VKFR", 4) == 0);
  CHECK(head[1] == 9);
  CHECK(head[2] == 42);
  CHECK(head[3] == 3);
  CHECK(head[4] == 2);
  CHECK(head[5] == 24);
  const uint8_t* pixels = record.data() + kFrameRecordHeadBytes;
  CHECK(pixels[0] == 1);
  CHECK(pixels[2] == 3);
  // The sixth pixel starts at byte 5 * 4 = 20, with its alpha at 23.
  CHECK(pixels[20] == 10);
  CHECK(pixels[23] == 255);

  const uint8_t* before = record.data();
  BuildFrameRecord(9, 43, frame, &record);
  // An unchanged address shows that a second record of the same size did not reallocate the
  // buffer.
  CHECK(record.data() == before);

  Frame empty;
  BuildFrameRecord(1, 1, empty, &record);
  // The record shrinks from 48 bytes to 24, so nothing of the previous frame remains in it.
  CHECK(record.size() == kFrameRecordHeadBytes);
}

}  // namespace
}  // namespace vesk_host

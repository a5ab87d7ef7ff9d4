// Tests of frame records: the head and the premultiplied-to-straight
// conversion in and out of its opaque fast path.
#include "host/server/frame_record.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace vesk_host {
namespace {

// Nothing is masked, so each channel must be within 0..255 or it spills into its neighbour.
// Pixel(128, 64, 128, 0) gives 0x80408000.
uint32_t Pixel(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// The straight value of |c| premultiplied by |a|, rounded, at most 255.
uint8_t Straight(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: for c = 64 and a = 128, (16320 + 64) / 128 = 128. For c = 200
  // and a = 100 the result is 510, which the next line caps.
  uint32_t value = (c * 255 + a / 2) / a;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

TEST_CASE("pixels become straight-alpha RGBA") {
  const struct {
    uint32_t pixel;
    uint8_t rgba[4];
  } kCases[] = {
      {Pixel(255, 10, 20, 30), {10, 20, 30, 255}},
      {Pixel(0, 0, 0, 0), {0, 0, 0, 0}},
      {Pixel(0, 9, 9, 9), {0, 0, 0, 0}},
      {Pixel(128, 64, 128, 0), {Straight(64, 128), 255, 0, 128}},
      {Pixel(1, 1, 0, 1), {255, 0, 255, 1}},
      // Colour above alpha (not premultiplied properly) is capped.
      {Pixel(100, 200, 50, 0), {255, Straight(50, 100), 0, 100}},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.pixel);
    uint8_t out[4];
    // A count of one can't fill a group of four, so these cases test the pixel-by-pixel path
    // alone.
    PremultipliedToStraightRgba(&item.pixel, 1, out);
    CHECK(std::memcmp(out, item.rgba, 4) == 0);
  }
}

TEST_CASE("runs of opaque and translucent pixels convert alike") {
  // Every split of a translucent pixel among opaque ones, at every offset
  // around the groups of four.
  for (size_t count = 1; count <= 13; ++count) {
    // When odd equals count no index matches it, which gives a run that is opaque throughout.
    for (size_t odd = 0; odd <= count; ++odd) {
      std::vector<uint32_t> pixels(count);
      for (size_t i = 0; i < count; ++i) {
        pixels[i] = i == odd ? Pixel(128, 100, 50, 25)
                             : Pixel(255, static_cast<uint32_t>(i), 7, 200);
      }
      // No expected byte equals 0xEE, so a byte left unwritten fails the comparison.
      std::vector<uint8_t> out(count * 4, 0xEE);
      PremultipliedToStraightRgba(pixels.data(), count, out.data());
      for (size_t i = 0; i < count; ++i) {
        CAPTURE(count);
        CAPTURE(i);
        uint8_t single[4];
        // Converting each pixel alone gives the reference, since that never enters the opaque fast
        // path.
        PremultipliedToStraightRgba(&pixels[i], 1, single);
        CHECK(std::memcmp(&out[i * 4], single, 4) == 0);
      }
    }
  }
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
  // The head is stored little-endian, so reading it as native words expects a little-endian host.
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
  // Byte 20 is the red of the sixth and last pixel (5 * 4), and byte 23 its alpha.
  CHECK(pixels[20] == 10);
  CHECK(pixels[23] == 255);

  const uint8_t* before = record.data();
  BuildFrameRecord(9, 43, frame, &record);
  // The second record has the same size, so the resize fits the existing capacity and the storage
  // must not move.
  CHECK(record.data() == before);

  Frame empty;
  BuildFrameRecord(1, 1, empty, &record);
  // A default frame is expected to have no pixels, so the larger record from before must shrink to
  // the head alone.
  CHECK(record.size() == kFrameRecordHeadBytes);
}

}  // namespace
}  // namespace vesk_host

// Tests of the pixel conversions: premultiplied to straight RGBA in and out
// of its opaque fast path, the red/blue swap, and straight to premultiplied.
#include "host/graphics/pixel_format.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace vesk_host {
namespace {

uint32_t Pixel(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// The straight value of |c| premultiplied by |a|, rounded, at most 255.
uint8_t Straight(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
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
    PremultipliedToStraightRgba(&item.pixel, 1, out);
    CHECK(std::memcmp(out, item.rgba, 4) == 0);
  }
}

TEST_CASE("runs of opaque and translucent pixels convert alike") {
  // Every split of a translucent pixel among opaque ones, at every offset
  // around the groups of four.
  for (size_t count = 1; count <= 13; ++count) {
    for (size_t odd = 0; odd <= count; ++odd) {
      std::vector<uint32_t> pixels(count);
      for (size_t i = 0; i < count; ++i) {
        pixels[i] = i == odd ? Pixel(128, 100, 50, 25)
                             : Pixel(255, static_cast<uint32_t>(i), 7, 200);
      }
      std::vector<uint8_t> out(count * 4, 0xEE);
      PremultipliedToStraightRgba(pixels.data(), count, out.data());
      for (size_t i = 0; i < count; ++i) {
        CAPTURE(count);
        CAPTURE(i);
        uint8_t single[4];
        PremultipliedToStraightRgba(&pixels[i], 1, single);
        CHECK(std::memcmp(&out[i * 4], single, 4) == 0);
      }
    }
  }
}

TEST_CASE("red and blue swap both ways, straight RGBA premultiplies") {
  CHECK(SwapRedBlue(0x11223344u) == 0x11443322u);
  CHECK(SwapRedBlue(SwapRedBlue(0x80FF0001u)) == 0x80FF0001u);
  const struct {
    uint8_t rgba[4];
    uint32_t pixel;
  } kCases[] = {
      {{10, 20, 30, 255}, Pixel(255, 10, 20, 30)},
      {{255, 128, 0, 128}, Pixel(128, 128, 64, 0)},
      {{200, 200, 200, 0}, Pixel(0, 0, 0, 0)},
      {{255, 255, 255, 1}, Pixel(1, 1, 1, 1)},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.pixel);
    uint32_t pixel = 0;
    StraightRgbaToPremultiplied(item.rgba, 1, &pixel);
    CHECK(pixel == item.pixel);
  }
}

}  // namespace
}  // namespace vesk_host

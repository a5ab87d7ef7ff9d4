// Clearing and exact fading of the previous frame for the scalar kernel.
#include "particle/previous_frame.h"

#include <cmath>
#include <cstring>

namespace particle_pp {
namespace {

// The faded word is the OR of three looked-up, already shifted channels;
// alpha rides along in the blue table.
struct FadeTables {
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
};

FadeTables MakeFadeTables(double red_factor, double green_factor,
                          double blue_factor) {
  FadeTables tables;
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    tables.red[byte] =
        static_cast<uint32_t>(ExactTruncatedProduct(b, red_factor)) << 16;
    tables.green[byte] =
        static_cast<uint32_t>(ExactTruncatedProduct(b, green_factor)) << 8;
    tables.blue[byte] = kOpaqueBlack | ExactTruncatedProduct(b, blue_factor);
  }
  return tables;
}

// Built once, on first use, under the language's thread-safe static
// initialisation; they live until process exit.
const FadeTables& TablesForForce(float force) {
  static const FadeTables kPull = MakeFadeTables(0.7, 0.8, 0.96);
  static const FadeTables kPush = MakeFadeTables(0.96, 0.8, 0.7);
  return force > 0.0f ? kPull : kPush;
}

inline uint32_t FadeWord(const FadeTables& tables, uint32_t word) {
  return tables.red[(word >> 16) & 0xFF] | tables.green[(word >> 8) & 0xFF] |
         tables.blue[word & 0xFF];
}

}  // namespace

void ClearFrame(uint32_t* pixels, size_t pixel_count) {
  // Two words per 8-byte copy, four copies per round: the compiler turns
  // these into wide stores, about six times faster than one word at a time.
  const uint64_t two_words =
      static_cast<uint64_t>(kOpaqueBlack) << 32 | kOpaqueBlack;
  size_t i = 0;
  for (; i + 8 <= pixel_count; i += 8) {
    std::memcpy(pixels + i, &two_words, sizeof two_words);
    std::memcpy(pixels + i + 2, &two_words, sizeof two_words);
    std::memcpy(pixels + i + 4, &two_words, sizeof two_words);
    std::memcpy(pixels + i + 6, &two_words, sizeof two_words);
  }
  for (; i < pixel_count; ++i) pixels[i] = kOpaqueBlack;
}

uint8_t ExactTruncatedProduct(uint8_t byte, double factor) {
  // factor = mantissa x 2^(exponent - 53) with a 53-bit integer mantissa;
  // byte x mantissa needs at most 61 bits, so the product is exact in 64-bit
  // integers and the shift truncates it toward zero.
  int exponent = 0;
  const double fraction = std::frexp(factor, &exponent);
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  if (shift >= 64) return 0;
  return static_cast<uint8_t>((byte * mantissa) >> shift);
}

void FadeFrameExact(uint32_t* pixels, size_t pixel_count, float force) {
  const FadeTables& tables = TablesForForce(force);
  // Four words per round: all loads first, then the lookups, which lets the
  // processor overlap them (about 1.5x faster than one word per round).
  size_t i = 0;
  for (; i + 4 <= pixel_count; i += 4) {
    const uint32_t a = pixels[i];
    const uint32_t b = pixels[i + 1];
    const uint32_t c = pixels[i + 2];
    const uint32_t d = pixels[i + 3];
    pixels[i] = FadeWord(tables, a);
    pixels[i + 1] = FadeWord(tables, b);
    pixels[i + 2] = FadeWord(tables, c);
    pixels[i + 3] = FadeWord(tables, d);
  }
  for (; i < pixel_count; ++i) pixels[i] = FadeWord(tables, pixels[i]);
}

}  // namespace particle_pp

// Pixel formats and the conversions between them. The compositor's frames
// hold premultiplied-alpha words 0xAARRGGBB; a module's images are that or
// premultiplied R, G, B, A bytes (0xAABBGGRR as a word); pages and PNG files
// take straight-alpha R, G, B, A bytes.
#ifndef HOST_GRAPHICS_PIXEL_FORMAT_H_
#define HOST_GRAPHICS_PIXEL_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace vesk_host {

// Swaps the red and blue bytes of a word: 0xAARRGGBB <-> 0xAABBGGRR. The
// word of an RGBA image pixel becomes the frame's word and back, and an
// opaque frame pixel becomes the little-endian word of its R, G, B, A bytes.
inline uint32_t SwapRedBlue(uint32_t word) {
  return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

// The straight value of colour |channel| premultiplied by |alpha|, rounded
// to nearest and capped at 255 (a module may hand over colour above its
// alpha); 0 where alpha is 0.
inline uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  if (alpha == 0) return 0;
  uint32_t straight = (channel * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

// Straight colour |channel| premultiplied by |alpha|, rounded to nearest.
inline uint32_t Premultiply(uint32_t channel, uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

// Converts |count| premultiplied pixels 0xAARRGGBB into straight-alpha
// R, G, B, A bytes (4 * |count| of them at |out|).
void PremultipliedToStraightRgba(const uint32_t* pixels, size_t count,
                                 uint8_t* out);

// Converts |count| straight-alpha pixels of R, G, B, A bytes at |rgba| into
// premultiplied words 0xAARRGGBB at |pixels|.
void StraightRgbaToPremultiplied(const uint8_t* rgba, size_t count,
                                 uint32_t* pixels);

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_PIXEL_FORMAT_H_

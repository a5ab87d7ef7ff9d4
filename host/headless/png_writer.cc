// PNG output of frames through libpng's simplified API.
#include "host/headless/png_writer.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vesk_host {

namespace {

inline uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return static_cast<uint8_t>(channel);
  uint32_t value = (channel * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

inline uint32_t Premultiply(uint32_t channel, uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

}  // namespace

bool WritePng(const std::string& path, const Frame& frame, std::string* error) {
  if (frame.size.width <= 0 || frame.size.height <= 0 ||
      frame.pixels.size() !=
          static_cast<size_t>(frame.size.width) * frame.size.height) {
    *error = "no frame to write";
    return false;
  }
  std::vector<uint8_t> rgba(frame.pixels.size() * 4);
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    uint32_t word = frame.pixels[i];
    uint32_t alpha = word >> 24;
    rgba[i * 4 + 0] = Unpremultiply((word >> 16) & 0xFF, alpha);
    rgba[i * 4 + 1] = Unpremultiply((word >> 8) & 0xFF, alpha);
    rgba[i * 4 + 2] = Unpremultiply(word & 0xFF, alpha);
    rgba[i * 4 + 3] = static_cast<uint8_t>(alpha);
  }
  // mkstemp creates the name with O_EXCL: it never opens an existing file
  // or follows a link planted there.
  size_t slash = path.rfind('/');
  std::string directory =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string temporary_name = directory + "/.frame-XXXXXX";
  std::vector<char> temporary(temporary_name.begin(), temporary_name.end());
  temporary.push_back('\0');
  int desc = mkstemp(temporary.data());
  if (desc < 0) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  FILE* file = fdopen(desc, "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + strerror(errno);
    close(desc);
    unlink(temporary.data());
    return false;
  }
  fchmod(desc, 0644);
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(frame.size.width);
  image.height = static_cast<png_uint_32>(frame.size.height);
  image.format = PNG_FORMAT_RGBA;
  bool written =
      png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr) != 0;
  std::string message = written ? "" : image.message;
  png_image_free(&image);
  if (fclose(file) != 0 && written) {
    written = false;
    message = strerror(errno);
  }
  if (written && rename(temporary.data(), path.c_str()) != 0) {
    written = false;
    message = strerror(errno);
  }
  if (!written) {
    unlink(temporary.data());
    *error = "cannot write " + path + ": " + message;
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Frame* frame, std::string* error) {
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    *error = "cannot decode " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  frame->size.width = static_cast<int32_t>(image.width);
  frame->size.height = static_cast<int32_t>(image.height);
  frame->pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < frame->pixels.size(); ++i) {
    uint32_t alpha = rgba[i * 4 + 3];
    frame->pixels[i] = (alpha << 24) |
                       (Premultiply(rgba[i * 4 + 0], alpha) << 16) |
                       (Premultiply(rgba[i * 4 + 1], alpha) << 8) |
                       Premultiply(rgba[i * 4 + 2], alpha);
  }
  return true;
}

}  // namespace vesk_host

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

#include "host/base/scoped_file.h"
#include "host/graphics/pixel_format.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

// Converts frames to and from PNG files, changing between premultiplied and straight alpha on the
// way. WritePng encodes into a temporary file beside the target and renames it only after the
// stream has closed without error, and later failures unlink the temporary. ReadPng runs the other
// way and touches the frame only once decoding has succeeded.
bool WritePng(const std::string& path, const Frame& frame, std::string* error) {
  if (frame.size.width <= 0 || frame.size.height <= 0 ||
      frame.pixels.size() !=
          static_cast<size_t>(frame.size.width) * frame.size.height) {
    *error = "no frame to write";
    return false;
  }
  std::vector<uint8_t> rgba(frame.pixels.size() * 4);
  PremultipliedToStraightRgba(frame.pixels.data(), frame.pixels.size(),
                              rgba.data());
  // mkstemp creates the name with O_EXCL: it never opens an existing file
  // or follows a link planted there.
  size_t slash = path.rfind('/');
  // A bare "a.png" gives ".", and "/a.png" gives an empty directory, so the temporary still lands
  // in the root. Staying in the target's directory keeps the rename within one file system.
  std::string directory =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string temporary_name = directory + "/.frame-XXXXXX";
  // mkstemp overwrites the X characters in place, so it needs a writable buffer that ends in NUL.
  std::vector<char> temporary(temporary_name.begin(), temporary_name.end());
  temporary.push_back('\0');
  vesk::ScopedDescriptor desc(mkstemp(temporary.data()));
  if (!desc.valid()) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  ScopedFile file(fdopen(desc.desc(), "wb"));
  if (!file) {
    *error = "cannot write " + path + ": " + strerror(errno);
    unlink(temporary.data());
    return false;
  }
  // Ownership moves only after fdopen has succeeded; until then desc still closes the descriptor.
  const int32_t written_desc = desc.Release();  // the stream closes it
  // mkstemp creates the file readable by its owner alone.
  fchmod(written_desc, 0644);
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(frame.size.width);
  image.height = static_cast<png_uint_32>(frame.size.height);
  image.format = PNG_FORMAT_RGBA;
  bool written = png_image_write_to_stdio(&image, file.get(), 0, rgba.data(), 0,
                                          nullptr) != 0;
  std::string message = written ? "" : image.message;
  png_image_free(&image);
  // Closing flushes buffered bytes, so a full disk may show up only here. An earlier libpng
  // message is kept.
  if (!file.Close() && written) {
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
  // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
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
  StraightRgbaToPremultiplied(rgba.data(), frame->pixels.size(),
                              frame->pixels.data());
  return true;
}

}  // namespace vesk_host

// Writes a composited frame as an 8-bit RGBA PNG file (libpng). Pixels are
// stored premultiplied in frames; the file holds them un-premultiplied, as
// PNG requires.
#ifndef HOST_HEADLESS_PNG_WRITER_H_
#define HOST_HEADLESS_PNG_WRITER_H_

#include <string>

#include "host/graphics/frame.h"

namespace vesk_host {

// False with |error| set when the frame is empty or the file cannot be
// written. The file is written under a fresh temporary name in the same
// directory and then renamed over |path|: whatever is at |path| already (a
// symbolic link too) is replaced, never followed or written through, and
// |path| is never seen half written. Nothing is left behind on failure.
bool WritePng(const std::string& path, const Frame& frame, std::string* error);

// Reads an 8-bit RGBA PNG back into a frame (premultiplying again); for
// tests and comparisons. False with |error| set on failure.
bool ReadPng(const std::string& path, Frame* frame, std::string* error);

}  // namespace vesk_host

#endif  // HOST_HEADLESS_PNG_WRITER_H_

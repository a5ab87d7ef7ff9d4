// Writes a composited frame as an 8-bit RGBA PNG file (libpng). Pixels are
// stored premultiplied in frames; the file holds them un-premultiplied, as
// PNG requires.
#ifndef HOST_PNG_WRITER_H_
#define HOST_PNG_WRITER_H_

#include <string>

#include "host/frame.h"

namespace vesk_host {

// False with |error| set when the frame is empty or the file cannot be
// written; a partly written file is removed.
bool WritePng(const std::string& path, const Frame& frame, std::string* error);

// Reads an 8-bit RGBA PNG back into a frame (premultiplying again); for
// tests and comparisons. False with |error| set on failure.
bool ReadPng(const std::string& path, Frame* frame, std::string* error);

}  // namespace vesk_host

#endif  // HOST_PNG_WRITER_H_

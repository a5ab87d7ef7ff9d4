// Escaping of untrusted bytes for the terminal.
#include "host/base/text_escape.h"

namespace vesk_host {

namespace {

void AppendByteEscape(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

void AppendAsciiEscaped(unsigned char byte, std::string* out) {
  if (byte == '\\') {
    *out += "\\\\";
  } else if (byte >= 0x20 && byte <= 0x7E) {
    *out += static_cast<char>(byte);
  } else {
    AppendByteEscape(byte, out);
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two or more bytes at
// |text| (|size| bytes left), or 0 when there is none. The bounds on the
// second byte rule out overlong forms, surrogates and code points above
// U+10FFFF.
size_t MultibyteLength(const unsigned char* text, size_t size) {
  unsigned char lead = text[0];
  size_t length;
  unsigned char second_min = 0x80, second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 0;
  }
  if (size < length || text[1] < second_min || text[1] > second_max) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendAsciiEscaped(static_cast<unsigned char>(c), &out);
  return out;
}

std::string EscapeUtf8ForTerminal(const char* text, size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      AppendAsciiEscaped(bytes[i++], &out);
      continue;
    }
    size_t length = MultibyteLength(bytes + i, size - i);
    // U+0080..U+009F (0xC2 0x80..0x9F) are the C1 controls, which some
    // terminals act on as they do on ESC sequences.
    bool c1_control = length == 2 && bytes[i] == 0xC2 && bytes[i + 1] < 0xA0;
    if (length == 0 || c1_control) {
      // Only the first byte: what follows a broken sequence may start a
      // good one.
      AppendByteEscape(bytes[i++], &out);
      if (c1_control) AppendByteEscape(bytes[i++], &out);
      continue;
    }
    out.append(text + i, length);
    i += length;
  }
  return out;
}

}  // namespace vesk_host

// Escaping of untrusted bytes for the terminal.
#include "host/text_escape.h"

namespace vesk_host {

// Rewrites text byte by byte as printable ASCII. The backslash is tested first because it lies in
// the printable range itself. Byte 0x1B, for example, becomes \x1b.
std::string EscapeForTerminal(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace vesk_host

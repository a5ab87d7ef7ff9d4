// Makes untrusted bytes (page scripts, module texts) safe to show on a
// terminal: control characters and bytes outside printable ASCII are
// written as escapes, so no escape sequence or NUL reaches the terminal.
#ifndef HOST_BASE_TEXT_ESCAPE_H_
#define HOST_BASE_TEXT_ESCAPE_H_

#include <string>

namespace vesk_host {

// |text| with every byte outside 0x20..0x7E written as \xNN and every
// backslash doubled, so the result reads back unambiguously.
std::string EscapeForTerminal(const std::string& text);

// Like EscapeForTerminal, but well-formed UTF-8 characters from U+00A0 up
// are kept as they are, so a module's non-English text stays readable.
// Still escaped, each byte as \xNN: C0 controls (tab, CR and ESC
// included), DEL, the C1 controls U+0080..U+009F, and every byte that is
// not part of well-formed UTF-8 (stray continuation bytes, truncated,
// overlong or surrogate sequences, code points above U+10FFFF).
std::string EscapeUtf8ForTerminal(const char* text, size_t size);
inline std::string EscapeUtf8ForTerminal(const std::string& text) {
  return EscapeUtf8ForTerminal(text.data(), text.size());
}

}  // namespace vesk_host

#endif  // HOST_BASE_TEXT_ESCAPE_H_

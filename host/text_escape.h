// Makes untrusted bytes (page scripts, module texts) safe to show on a
// terminal: control characters and bytes outside printable ASCII are
// written as escapes, so no escape sequence or NUL reaches the terminal.
#ifndef HOST_TEXT_ESCAPE_H_
#define HOST_TEXT_ESCAPE_H_

#include <string>

namespace vesk_host {

// |text| with every byte outside 0x20..0x7E written as \xNN and every
// backslash doubled, so the result reads back unambiguously.
std::string EscapeForTerminal(const std::string& text);

}  // namespace vesk_host

#endif  // HOST_TEXT_ESCAPE_H_

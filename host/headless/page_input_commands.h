// The input commands of a page script, what a user does in the view:
//
//   mouse down|up X Y [BUTTON]      a press or release (BUTTON left, middle
//                                   or right, or 0, 1, 2; default left),
//                                   one click
//   mouse move|enter|leave X Y [BUTTON]
//                                   the pointer at (X, Y) (BUTTON as above,
//                                   or none/-1, the default)
//   wheel DX DY                     a wheel turn of DX, DY pixels (a tick
//                                   per 100 pixels)
//   key down|up CODE                a key by the page's key code (A is 65)
//   char TEXT                       a character typed (1 to 4 bytes of
//                                   UTF-8; "quoted" for a blank or '#')
//   focus on|off                    the view gains or loses the focus
//
// X and Y are view pixels. Each becomes a page input event, checked as a
// page's would be (the error names the line).
#ifndef HOST_HEADLESS_PAGE_INPUT_COMMANDS_H_
#define HOST_HEADLESS_PAGE_INPUT_COMMANDS_H_

#include <string>
#include <vector>

#include "host/input/page_input_event.h"

namespace vesk_host {

// One input command: an event, or a focus change.
struct PageInputStep {
  bool is_focus = false;
  bool has_focus = false;
  PageInputEvent event;
};

// Parses the words of an input command's line (string literals already
// resolved) into |step|. False with |why| set (without the line) on a
// mistake.
bool ParseInputCommand(const std::vector<std::string>& words,
                       PageInputStep* step, std::string* why);

}  // namespace vesk_host

#endif  // HOST_HEADLESS_PAGE_INPUT_COMMANDS_H_

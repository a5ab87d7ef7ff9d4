// An input event as a page describes it (the fields of the page's mouse,
// wheel and keyboard events), and the record the module receives built from
// it. The description comes from page script or a page script file, so
// every field the type uses is checked before anything is built; numbers
// arrive as doubles (as page script has them) and must be whole where the
// record holds integers.
//
// Which fields each type uses:
//   mousedown mouseup           modifiers button (0 left, 1 middle, 2 right)
//                               click_count x y
//   mousemove mouseenter        modifiers button (-1 for none, or 0..2)
//   mouseleave                  click_count x y
//   wheel                       modifiers delta_x delta_y ticks_x ticks_y
//                               by_page
//   rawkeydown keydown keyup    modifiers key_code (the page's keyCode: A is
//                               65; 0..255)
//   char                        modifiers text (1 to 4 bytes of UTF-8)
// x and y are view pixels from the view's top left corner; modifiers are
// the PP_InputEvent_Modifier bits (shift 1, control 2, alt 4, meta 8,
// keypad 16, auto-repeat 32, left/middle/right button down 64/128/256).
#ifndef HOST_INPUT_PAGE_INPUT_EVENT_H_
#define HOST_INPUT_PAGE_INPUT_EVENT_H_

#include <string>

#include "ppapi/c/pp_input_event.h"

namespace vesk_host {

struct PageInputEvent {
  std::string type;
  double modifiers = 0;
  double button = PP_INPUTEVENT_MOUSEBUTTON_NONE;
  double click_count = 0;
  double x = 0;
  double y = 0;
  double delta_x = 0;
  double delta_y = 0;
  double ticks_x = 0;
  double ticks_y = 0;
  bool by_page = false;
  double key_code = 0;
  std::string text;
};

// The type named |name| ("mousedown", ..., "char"); false for any other.
bool InputTypeFromName(const std::string& name, PP_InputEvent_Type* type);
// The names, comma-separated, for messages.
const char* InputTypeNames();

// Checks |event| and builds its record (ppapi/wire/input_event_wire.h) with
// |time_stamp| (seconds, finite, not negative) into |record|. False with
// |error| set to one sentence naming the field when any check fails.
bool BuildInputRecord(const PageInputEvent& event, double time_stamp,
                      std::string* record, std::string* error);

}  // namespace vesk_host

#endif  // HOST_INPUT_PAGE_INPUT_EVENT_H_

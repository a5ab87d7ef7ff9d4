// Checking a page's input event and building its record.
#include "host/input/page_input_event.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/base/text_escape.h"
#include "ppapi/wire/input_event_wire.h"

namespace vesk_host {

namespace {

// Turns a page's input event into the fixed-size record that a module reads. BuildInputRecord
// looks the type name up first, because the type decides which member of the record's union the
// later steps fill. It then checks the time stamp and modifiers, which every type has, and hands
// the remaining fields to the mouse, wheel, key or text step. One FieldCheck carries the caller's
// error string through these steps, and the first failure ends the build. The finished struct is
// checked as a whole and then encoded, so the caller's record changes only on success.
struct TypeName {
  const char* name;
  PP_InputEvent_Type type;
};

// The one list of the page's names for the record's types.
const TypeName kTypeNames[] = {
    {"mousedown", PP_INPUTEVENT_TYPE_MOUSEDOWN},
    {"mouseup", PP_INPUTEVENT_TYPE_MOUSEUP},
    {"mousemove", PP_INPUTEVENT_TYPE_MOUSEMOVE},
    {"mouseenter", PP_INPUTEVENT_TYPE_MOUSEENTER},
    {"mouseleave", PP_INPUTEVENT_TYPE_MOUSELEAVE},
    {"wheel", PP_INPUTEVENT_TYPE_MOUSEWHEEL},
    {"rawkeydown", PP_INPUTEVENT_TYPE_RAWKEYDOWN},
    {"keydown", PP_INPUTEVENT_TYPE_KEYDOWN},
    {"keyup", PP_INPUTEVENT_TYPE_KEYUP},
    {"char", PP_INPUTEVENT_TYPE_CHAR},
};

// Seventeen significant digits tell any two doubles apart, so a value just past a limit never
// prints as the limit itself. The longest such text is 24 characters, well inside the buffer.
std::string Number(double value) {
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// Checks one field; the first failure keeps its message.
class FieldCheck {
 public:
  explicit FieldCheck(std::string* error) : error_(error) {}

  // The range test must come before the cast, since converting a double that does not fit int64_t
  // is undefined. NaN fails the isfinite test, and 65.5 fails because its floor is 65. Both bounds
  // are allowed values, and |out| stays unchanged on failure.
  bool Whole(const char* field, double value, double lowest, double highest,
             int64_t* out) {
    if (!std::isfinite(value) || value != std::floor(value) ||
        value < lowest || value > highest) {
      return Fail(std::string(field) + " must be a whole number from " +
                  Number(lowest) + " to " + Number(highest) + ", not " +
                  Number(value));
    }
    *out = static_cast<int64_t>(value);
    return true;
  }
  // NaN compares false with everything, so the limit test alone would let it through. The limit is
  // applied to the double, before narrowing rounds it to the nearest float.
  bool Within(const char* field, double value, double limit, float* out) {
    if (!std::isfinite(value) || std::fabs(value) > limit) {
      return Fail(std::string(field) + " must be a finite number within +-" +
                  Number(limit) + ", not " + Number(value));
    }
    *out = static_cast<float>(value);
    return true;
  }
  // Returns false in every case, so a caller can set the message and leave in one return
  // statement.
  bool Fail(const std::string& what) {
    *error_ = "input event: " + what;
    return false;
  }

 private:
  // Borrowed from the caller, and must outlive this object.
  std::string* error_;
};

bool BuildMouse(const PageInputEvent& event, FieldCheck* check,
                PP_InputEvent* record) {
  // Reads the type from the record, so the caller must have set it already. A press or release
  // must name a button from 0, while a move, enter or leave may also pass -1.
  const bool press = record->type == PP_INPUTEVENT_TYPE_MOUSEDOWN ||
                     record->type == PP_INPUTEVENT_TYPE_MOUSEUP;
  int64_t button = 0, clicks = 0;
  // The chain stops at the first failure, so with both a bad button and a bad x the message names
  // the button. A failure at y leaves x already written, which does no harm because the caller
  // drops the struct.
  if (!check->Whole(press ? "button of a press"
                          : "button (-1 for none)",
                    event.button,
                    press ? PP_INPUTEVENT_MOUSEBUTTON_LEFT
                          : PP_INPUTEVENT_MOUSEBUTTON_NONE,
                    PP_INPUTEVENT_MOUSEBUTTON_RIGHT, &button) ||
      !check->Whole("click_count", event.click_count, 0,
                    ppapi_wire::kMaxClickCount, &clicks) ||
      !check->Within("x", event.x, ppapi_wire::kMaxInputCoordinate,
                     &record->u.mouse.x) ||
      !check->Within("y", event.y, ppapi_wire::kMaxInputCoordinate,
                     &record->u.mouse.y)) {
    return false;
  }
  record->u.mouse.button = static_cast<int32_t>(button);
  record->u.mouse.click_count = static_cast<int32_t>(clicks);
  return true;
}

bool BuildWheel(const PageInputEvent& event, FieldCheck* check,
                PP_InputEvent* record) {
  PP_InputEvent_Wheel& wheel = record->u.wheel;
  if (!check->Within("delta_x", event.delta_x, ppapi_wire::kMaxWheelDelta,
                     &wheel.delta_x) ||
      !check->Within("delta_y", event.delta_y, ppapi_wire::kMaxWheelDelta,
                     &wheel.delta_y) ||
      !check->Within("ticks_x", event.ticks_x, ppapi_wire::kMaxWheelTicks,
                     &wheel.wheel_ticks_x) ||
      !check->Within("ticks_y", event.ticks_y, ppapi_wire::kMaxWheelTicks,
                     &wheel.wheel_ticks_y)) {
    return false;
  }
  wheel.scroll_by_page = event.by_page ? PP_TRUE : PP_FALSE;
  return true;
}

bool BuildText(const PageInputEvent& event, FieldCheck* check,
               PP_InputEvent* record) {
  // A plain cast would wrap a huge size: 2^32 + 1 bytes would look like 1. Clamping keeps such a
  // text far over the length limit.
  if (!ppapi_wire::IsInputText(event.text.data(),
                               event.text.size() > UINT32_MAX
                                   ? UINT32_MAX
                                   : static_cast<uint32_t>(event.text.size()))) {
    // The text is page data, so only its first 16 bytes are quoted, and they are escaped for the
    // terminal.
    return check->Fail("text must be 1 to " +
                       std::to_string(ppapi_wire::kMaxInputTextBytes) +
                       " bytes of valid UTF-8 without NUL, not \"" +
                       EscapeForTerminal(event.text.substr(0, 16)) + "\"");
  }
  // Copies no terminator. The size has just been checked, and the bytes after a shorter text are
  // still the zeros BuildInputRecord put there.
  std::memcpy(record->u.character.text, event.text.data(), event.text.size());
  return true;
}

}  // namespace

// The match is exact and case-sensitive, and |type| is left alone when no name matches.
bool InputTypeFromName(const std::string& name, PP_InputEvent_Type* type) {
  for (const TypeName& entry : kTypeNames) {
    if (name == entry.name) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

// Written out by hand, not derived from kTypeNames, so a name added to the table must be added
// here too.
const char* InputTypeNames() {
  return "mousedown, mouseup, mousemove, mouseenter, mouseleave, wheel, "
         "rawkeydown, keydown, keyup, char";
}

bool BuildInputRecord(const PageInputEvent& event, double time_stamp,
                      std::string* record, std::string* error) {
  FieldCheck check(error);
  PP_InputEvent built;
  // Fields that the event's type does not use reach the checker and the encoder as zero.
  std::memset(&built, 0, sizeof(built));
  if (!InputTypeFromName(event.type, &built.type)) {
    return check.Fail("unknown type \"" +
                      EscapeForTerminal(event.type.substr(0, 32)) + "\" (" +
                      InputTypeNames() + ")");
  }
  // Zero is accepted. NaN needs the isfinite test, because NaN < 0 is false.
  if (!std::isfinite(time_stamp) || time_stamp < 0) {
    return check.Fail("the time stamp " + Number(time_stamp) +
                      " is not a finite, non-negative number");
  }
  built.time_stamp = time_stamp;
  int64_t modifiers = 0;
  if (!check.Whole("modifiers", event.modifiers, 0, UINT32_MAX, &modifiers)) {
    return false;
  }
  // The mask is widened to 64 bits before it is inverted, so every higher bit counts as unknown.
  // 0x101 passes, while 512 (0x200) is the first single bit refused.
  if ((static_cast<uint64_t>(modifiers) & ~uint64_t{
           ppapi_wire::kKnownInputModifiers}) != 0) {
    return check.Fail("modifiers " + Number(event.modifiers) +
                      " has bits beyond the known ones (0x1ff)");
  }
  // Stored through the key member for every type, which relies on the union's members keeping
  // their modifier in the same place. The steps below must therefore not clear the union.
  built.u.key.modifier = static_cast<uint32_t>(modifiers);
  const int32_t type = built.type;
  bool ok;
  if (ppapi_wire::IsMouseInputType(type)) {
    ok = BuildMouse(event, &check, &built);
  } else if (type == PP_INPUTEVENT_TYPE_MOUSEWHEEL) {
    ok = BuildWheel(event, &check, &built);
  } else if (ppapi_wire::IsKeyInputType(type)) {
    int64_t code = 0;
    ok = check.Whole("key_code", event.key_code, 0, ppapi_wire::kMaxKeyCode,
                     &code);
    // After a failed check the code is still 0, and the record is dropped below.
    built.u.key.key_code = static_cast<uint32_t>(code);
  } else {
    ok = BuildText(event, &check, &built);
  }
  if (!ok) return false;
  // The record the module gets passes the same checker a module could run.
  const ppapi_wire::InputEventFault fault = ppapi_wire::CheckInputEvent(built);
  if (fault != ppapi_wire::InputEventFault::kNone) {
    return check.Fail(ppapi_wire::DescribeInputEventFault(fault));
  }
  // The string must have its full size before the encoder writes into it.
  record->assign(ppapi_wire::kInputEventSize, '\0');
  ppapi_wire::EncodeInputEvent(built, &(*record)[0]);
  return true;
}

}  // namespace vesk_host

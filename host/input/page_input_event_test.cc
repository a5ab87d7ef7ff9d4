// Page input events: good descriptions of every type become the records
// the module reads; bad ones are refused naming the field.
#include "host/input/page_input_event.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ppapi/wire/input_event_wire.h"

namespace vesk_host {
namespace {

// Runs BuildInputRecord on good and bad events made by a few small builders. With changes a copy
// of such an event, so a case can spell out just the field it is about. Good events go through
// Built, which encodes and decodes them, so the checks see what a module would read. Bad events
// sit in a table with the part of the message that must name the fault.
PageInputEvent Event(const char* type) {
  PageInputEvent event;
  event.type = type;
  return event;
}

PageInputEvent Mouse(const char* type, double button, double x, double y) {
  PageInputEvent event = Event(type);
  event.button = button;
  event.x = x;
  event.y = y;
  event.click_count = 1;
  return event;
}

PageInputEvent Key(const char* type, double code) {
  PageInputEvent event = Event(type);
  event.key_code = code;
  return event;
}

PageInputEvent Char(const char* text) {
  PageInputEvent event = Event("char");
  event.text = text;
  return event;
}

PageInputEvent Wheel(double dx, double dy) {
  PageInputEvent event = Event("wheel");
  event.delta_x = dx;
  event.delta_y = dy;
  // A delta of 120 gives 1.2 ticks. A delta of 1e7 gives 1e5 ticks, which is also too many, but
  // the deltas are checked first, so the message still names delta_y.
  event.ticks_y = dy / 100;
  return event;
}

// Takes the event by value, so |change| edits a copy and the changed event can be used directly in
// an expression or a table row.
template <typename Change>
PageInputEvent With(PageInputEvent event, Change change) {
  change(&event);
  return event;
}

// The record built from |event|, decoded again.
PP_InputEvent Built(const PageInputEvent& event, double time_stamp = 2.0) {
  // doctest turns a captured value into text only when an assertion fails, so capturing |error|
  // before the call still shows the message set by it.
  std::string record, error;
  PP_InputEvent decoded = {};
  CAPTURE(error);
  // REQUIRE ends the test case here, since the decoded fields would mean nothing after a failed
  // build.
  REQUIRE(BuildInputRecord(event, time_stamp, &record, &error));
  REQUIRE(record.size() == ppapi_wire::kInputEventSize);
  REQUIRE(ppapi_wire::DecodeInputEvent(record.data(),
                                       static_cast<uint32_t>(record.size()),
                                       &decoded) ==
          ppapi_wire::InputEventFault::kNone);
  return decoded;
}

}  // namespace

TEST_CASE("each type's fields reach the record") {
  PP_InputEvent down = Built(
      With(Mouse("mousedown", 2, 10.25, 20), [](PageInputEvent* e) {
        e->modifiers = PP_INPUTEVENT_MODIFIER_SHIFTKEY |
                       PP_INPUTEVENT_MODIFIER_RIGHTBUTTONDOWN;
        e->click_count = 2;
      }));
  CHECK(down.type == PP_INPUTEVENT_TYPE_MOUSEDOWN);
  CHECK(down.time_stamp == 2.0);
  // Shift is 1 and right button down is 256, together 0x101. Reading it through the mouse member
  // also proves that the value stored through the key member lands in the right place.
  CHECK(down.u.mouse.modifier == 0x101u);
  CHECK(down.u.mouse.button == PP_INPUTEVENT_MOUSEBUTTON_RIGHT);
  // 10.25 has an exact float form, so comparing with == is sound.
  CHECK(down.u.mouse.x == 10.25f);
  CHECK(down.u.mouse.y == 20.0f);
  CHECK(down.u.mouse.click_count == 2);

  // A move may have no button, and a negative x is valid because only its distance from zero is
  // limited.
  PP_InputEvent move = Built(Mouse("mousemove", -1, -3, 4));
  CHECK(move.type == PP_INPUTEVENT_TYPE_MOUSEMOVE);
  CHECK(move.u.mouse.button == PP_INPUTEVENT_MOUSEBUTTON_NONE);

  PP_InputEvent wheel =
      Built(With(Wheel(-5, 120), [](PageInputEvent* e) { e->by_page = true; }));
  CHECK(wheel.type == PP_INPUTEVENT_TYPE_MOUSEWHEEL);
  CHECK(wheel.u.wheel.delta_x == -5.0f);
  CHECK(wheel.u.wheel.delta_y == 120.0f);
  // 120 / 100 is 1.2 as a double, and narrowing it rounds to the same float as the literal.
  CHECK(wheel.u.wheel.wheel_ticks_y == 1.2f);
  CHECK(wheel.u.wheel.scroll_by_page == PP_TRUE);

  PP_InputEvent key = Built(Key("keydown", 65));
  CHECK(key.type == PP_INPUTEVENT_TYPE_KEYDOWN);
  CHECK(key.u.key.key_code == 65u);
  CHECK(Built(Key("rawkeydown", 13)).type == PP_INPUTEVENT_TYPE_RAWKEYDOWN);
  // 255 is the highest key code accepted; the refusals below include 256.
  CHECK(Built(Key("keyup", 255)).type == PP_INPUTEVENT_TYPE_KEYUP);

  PP_InputEvent text = Built(Char("\xE2\x82\xAC"));
  CHECK(text.type == PP_INPUTEVENT_TYPE_CHAR);
  // Building a string from the field reads up to a NUL, so this also checks that the three bytes
  // are followed by one.
  CHECK(std::string(text.u.character.text) == "\xE2\x82\xAC");

  // These types have no case above. Button 0 suits them all, as it is valid both for a release and
  // for an event that needs no button.
  for (const char* type : {"mouseup", "mouseenter", "mouseleave"}) {
    CAPTURE(type);
    PP_InputEvent_Type other_type = PP_INPUTEVENT_TYPE_UNDEFINED;
    CHECK(InputTypeFromName(type, &other_type));
    CHECK(Built(Mouse(type, 0, 1, 1)).type == other_type);
  }
}

TEST_CASE("bad descriptions are refused naming the field") {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    PageInputEvent event;
    // Text that must occur somewhere in the error message.
    const char* message_part;
  };
  // Several rows sit one step past a limit: button 3 after 2, key code 256 after 255, and modifier
  // 512 just above the known bits. The NUL is pushed onto the string afterwards, because Char
  // takes a C string and would stop at it.
  const Case kCases[] = {
      {"unknown type", Event("click"), "unknown type \"click\""},
      {"empty type", Event(""), "unknown type"},
      {"type with a control byte", Event("key\x1b[2J"), "\\x1b"},
      {"fractional modifiers",
       With(Key("keydown", 65), [](PageInputEvent* e) { e->modifiers = 1.5; }),
       "modifiers"},
      {"negative modifiers",
       With(Key("keydown", 65), [](PageInputEvent* e) { e->modifiers = -1; }),
       "modifiers"},
      {"unknown modifier bit",
       With(Key("keydown", 65), [](PageInputEvent* e) { e->modifiers = 512; }),
       "bits beyond"},
      {"press without button", Mouse("mousedown", -1, 0, 0), "button"},
      {"button 3", Mouse("mouseup", 3, 0, 0), "button"},
      {"button 0.5", Mouse("mousemove", 0.5, 0, 0), "button"},
      {"NaN x", Mouse("mousedown", 0, kNan, 0), "x must be"},
      {"infinite y", Mouse("mousemove", -1, 0, kInf), "y must be"},
      {"x beyond the limit", Mouse("mousemove", -1, 2e6, 0), "x must be"},
      {"negative clicks",
       With(Mouse("mousedown", 0, 0, 0),
            [](PageInputEvent* e) { e->click_count = -1; }),
       "click_count"},
      {"huge clicks",
       With(Mouse("mousedown", 0, 0, 0),
            [](PageInputEvent* e) { e->click_count = 1e12; }),
       "click_count"},
      {"NaN wheel delta", Wheel(kNan, 0), "delta_x"},
      {"wheel delta too large", Wheel(0, 1e7), "delta_y"},
      {"wheel ticks too many",
       With(Wheel(0, 0), [](PageInputEvent* e) { e->ticks_x = 1e5; }),
       "ticks_x"},
      {"key code 256", Key("keydown", 256), "key_code"},
      {"key code -1", Key("keyup", -1), "key_code"},
      {"key code 65.5", Key("rawkeydown", 65.5), "key_code"},
      {"empty text", Char(""), "text"},
      {"text of five bytes", Char("abcde"), "text"},
      {"text not UTF-8", Char("\xC3("), "text"},
      {"text with an overlong form", Char("\xC0\xAF"), "text"},
      {"text with a NUL", With(Char("a"),
                               [](PageInputEvent* e) { e->text.push_back('\0'); }),
       "text"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    // The marker text lets the last check of the loop prove that a refused event leaves the
    // caller's record alone.
    std::string record = "untouched", error;
    CHECK_FALSE(BuildInputRecord(c.event, 1.0, &record, &error));
    CAPTURE(error);
    CHECK(error.find(c.message_part) != std::string::npos);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    CHECK(error.rfind("input event: ", 0) == 0);
    CHECK(record == "untouched");
  }
  std::string record, error;
  // The table loop passes a valid time stamp of 1.0, so bad ones are tried here with an event that
  // is otherwise good.
  CHECK_FALSE(BuildInputRecord(Key("keydown", 65), kNan, &record, &error));
  CHECK(error.find("time stamp") != std::string::npos);
  CHECK_FALSE(BuildInputRecord(Key("keydown", 65), -1, &record, &error));
}

}  // namespace vesk_host

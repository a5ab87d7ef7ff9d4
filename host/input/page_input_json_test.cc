// The page's JSON form of input events: members read into the event, and
// objects of the wrong shape refused naming the member.
#include "host/input/page_input_json.h"

#include <doctest/doctest.h>

#include <string>

namespace vesk_host {

using nlohmann::json;

// Parses JSON texts and passes them to PageInputEventFromJson, first objects whose members must
// arrive in the event, then values of the wrong shape that must be refused with a fitting message.
// The good cases share one event object on purpose, since each read has to start again from the
// defaults.
TEST_CASE("the page's members reach the event") {
  PageInputEvent event;
  std::string error;
  REQUIRE(PageInputEventFromJson(
      json::parse(R"({"type": "mousedown", "modifiers": 1, "button": 2,
                      "clickCount": 1, "x": 10.5, "y": 20})"),
      &event, &error));
  CHECK(event.type == "mousedown");
  CHECK(event.modifiers == 1);
  CHECK(event.button == 2);
  CHECK(event.click_count == 1);
  CHECK(event.x == 10.5);
  CHECK(event.y == 20);
  REQUIRE(PageInputEventFromJson(
      json::parse(R"({"type": "wheel", "deltaX": -1, "deltaY": 120,
                      "ticksX": 0.5, "ticksY": 1.2, "byPage": true})"),
      &event, &error));
  CHECK(event.delta_x == -1);
  CHECK(event.delta_y == 120);
  CHECK(event.ticks_x == 0.5);
  CHECK(event.ticks_y == 1.2);
  CHECK(event.by_page);
  REQUIRE(PageInputEventFromJson(json::parse(R"({"type": "keydown",
                                                 "keyCode": 65})"),
                                 &event, &error));
  CHECK(event.key_code == 65);
  // The first object set this button to 2, so finding the default here shows that the reader
  // resets the event before filling it.
  CHECK(event.button == PP_INPUTEVENT_MOUSEBUTTON_NONE);  // the default
  REQUIRE(PageInputEventFromJson(json::parse(R"({"type": "char",
                                                 "text": "\u20ac"})"),
                                 &event, &error));
  // The JSON parser turns the escape into the character's three UTF-8 bytes.
  CHECK(event.text == "\xE2\x82\xAC");
  // Read, not yet checked: the values are checked as the event is built.
  REQUIRE(PageInputEventFromJson(json::parse(R"({"type": "fly", "x": 1e300})"),
                                 &event, &error));
  std::string record;
  // The reader accepts any string as the type, so the refusal comes from the builder. It looks up
  // the type first and stops at "fly", before it gets to x.
  CHECK_FALSE(BuildInputRecord(event, 0, &record, &error));
}

TEST_CASE("objects of the wrong shape are refused naming the member") {
  struct Case {
    const char* text;
    // Text that must occur in the error, which for a bad member includes its name as it is shown
    // to the user.
    const char* message_part;
  };
  // The rows follow the reader's own order: not an object, then a missing or non-string type, then
  // members of the wrong JSON type, then unknown names. In the last row the parser produces a real
  // escape byte, and the message must show it as the four characters \x1b.
  const Case kCases[] = {
      {R"([1, 2])", "not a JSON object"},
      {R"("mousedown")", "not a JSON object"},
      {R"({})", "\"type\" must be a string"},
      {R"({"type": 0})", "\"type\" must be a string"},
      {R"({"type": "keydown", "keyCode": "65"})", "\"keyCode\" must be a number"},
      {R"({"type": "mousemove", "x": null})", "\"x\" must be a number"},
      {R"({"type": "mousemove", "x": [1]})", "\"x\" must be a number"},
      {R"({"type": "wheel", "byPage": 1})", "\"byPage\" must be true or false"},
      {R"({"type": "char", "text": 97})", "\"text\" must be a string"},
      {R"({"type": "keydown", "keycode": 65})", "unknown member \"keycode\""},
      {R"({"type": "keydown", "\u001b[2J": 65})", "unknown member \"\\x1b[2J\""},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    PageInputEvent event;
    std::string error;
    // Every text is valid JSON, so parsing succeeds and the refusal comes from the reader itself.
    CHECK_FALSE(PageInputEventFromJson(json::parse(c.text), &event, &error));
    CAPTURE(error);
    CHECK(error.find(c.message_part) != std::string::npos);
  }
}

}  // namespace vesk_host

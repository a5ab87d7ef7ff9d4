// The input commands of page scripts: what each line becomes, and the
// mistakes refused with their line.
#include "host/headless/page_input_commands.h"

#include <doctest/doctest.h>

#include <string>

#include "host/headless/page_script.h"

namespace vesk_host {
namespace {

// The one step of a script of |line|.
PageStep Only(const std::string& line) {
  PageScript script;
  std::string error;
  CAPTURE(line);
  // doctest turns captured values into text only when a check fails, so this shows the message the
  // parser writes further down.
  CAPTURE(error);
  REQUIRE(ParsePageScript(line + "\n", &script, &error));
  // Exactly one step is required, so a line that parsed to nothing or to several steps stops the
  // test before steps[0] is read.
  REQUIRE(script.steps.size() == 1);
  CHECK(script.steps[0].kind == PageStep::Kind::kInput);
  return script.steps[0];
}

}  // namespace

TEST_CASE("input commands become page input events") {
  PageInputEvent down = Only("mouse down 10 20.5").input.event;
  CHECK(down.type == "mousedown");
  CHECK(down.x == 10);
  CHECK(down.y == 20.5);
  // No button was given, so this is the default for a press, left, which is 0.
  CHECK(down.button == 0);
  CHECK(down.click_count == 1);
  CHECK(Only("mouse up 1 2 right").input.event.button == 2);
  // The middle button given by number; names and numbers lead to the same values.
  CHECK(Only("mouse up 1 2 1").input.event.button == 1);
  // The trailing comment must be gone before the words are counted, otherwise the line would have
  // too many for a mouse command.
  PageInputEvent move = Only("mouse move -4 5  # a comment").input.event;
  CHECK(move.type == "mousemove");
  // A move without BUTTON reports no button, -1, where a press would report the left one.
  CHECK(move.button == -1);
  CHECK(move.click_count == 0);
  CHECK(Only("mouse leave 0 0").input.event.type == "mouseleave");
  CHECK(Only("mouse enter 0 0 left").input.event.button == 0);
  PageInputEvent wheel = Only("wheel 0 -250").input.event;
  CHECK(wheel.type == "wheel");
  CHECK(wheel.delta_y == -250);
  // One tick is 100 pixels, so -250 gives two and a half ticks, with the sign kept.
  CHECK(wheel.ticks_y == -2.5);
  PageInputEvent key = Only("key down 65").input.event;
  CHECK(key.type == "keydown");
  CHECK(key.key_code == 65);
  CHECK(Only("key up 13").input.event.type == "keyup");
  CHECK(Only("char x").input.event.text == "x");
  // Without the quotes the blank would separate words and the # would start a comment.
  CHECK(Only("char \" \"").input.event.text == " ");
  CHECK(Only("char \"#\"").input.event.text == "#");
  // Three bytes of UTF-8 that form one character, so the limit is on the character typed and not
  // on a single byte.
  CHECK(Only("char \xE2\x82\xAC").input.event.text == "\xE2\x82\xAC");
  PageStep focus = Only("focus on");
  CHECK(focus.input.is_focus);
  CHECK(focus.input.has_focus);
  CHECK_FALSE(Only("focus off").input.has_focus);
}

TEST_CASE("bad input commands are refused naming the line") {
  struct Case {
    const char* line;
    const char* message_part;
  };
  // The message parts tell which check refused the line. Upper-case X, Y and BUTTON come from
  // reading the number, while lower-case names come from the later check of the finished event. So
  // 2e7 is read as a number and only then refused as x, and "none" is a known button that a press
  // may not have.
  const Case kCases[] = {
      {"mouse", "'mouse' wants"},
      {"mouse click 1 2", "'mouse' wants"},
      {"mouse down 1", "'mouse' wants"},
      {"mouse down 1 2 3 4", "'mouse' wants"},
      {"mouse down x 2", "X must be a number"},
      {"mouse move 1 nan", "Y must be a number"},
      {"mouse move 1 inf", "Y must be a number"},
      {"mouse move 0x10 1", "X must be a number"},
      {"mouse down 1 2 none", "button"},
      {"mouse down 1 2 3", "button"},
      {"mouse up 1 2 sideways", "BUTTON must be a number"},
      {"mouse move 2e7 0", "x must be a finite number"},
      {"wheel 1", "'wheel' wants"},
      {"wheel 1 1e9", "delta_y"},
      {"key down", "'key' wants"},
      {"key press 65", "'key' wants"},
      {"key down 256", "key_code"},
      {"key up 6.5", "key_code"},
      {"char", "'char' wants"},
      {"char ab cd", "'char' wants"},
      {"char abcde", "text"},
      {"char \"\"", "text"},
      {"char \xFF", "text"},
      {"char \"unclosed", "closing"},
      {"focus", "'focus' wants"},
      {"focus maybe", "'focus' wants"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.line);
    PageScript script;
    std::string error;
    CHECK_FALSE(ParsePageScript(std::string("view 4 4\n") + c.line + "\n",
                                &script, &error));
    CAPTURE(error);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the line number.
    CHECK(error.rfind("line 2: ", 0) == 0);
    CHECK(error.find(c.message_part) != std::string::npos);
  }
}

}  // namespace vesk_host

// Parsing of the input commands into page input events, checked with the
// same checks a page's events pass.
#include "host/headless/page_input_commands.h"

#include <cmath>
#include <cstdlib>

#include "host/base/text_escape.h"

namespace vesk_host {

namespace {

// The message may quote text from the script, so it is escaped as a whole before it can reach a
// terminal. The result is false so that a caller can set the message and fail in one return.
bool Fail(std::string* why, const std::string& what) {
  *why = EscapeForTerminal(what);
  return false;
}

// A plain decimal number (no hexadecimal, infinity or NaN forms).
bool Number(const std::string& text, const char* what, double* value,
            std::string* why) {
  char* end = nullptr;
  const double parsed = strtod(text.c_str(), &end);
  // Empty text needs its own test because strtod then stops at the terminating zero, as after a
  // whole number. The end test refuses "12x", the character list refuses "0x10", "inf", "nan" and
  // leading blanks, which strtod accepts, and isfinite refuses a number too large for a double,
  // such as "1e999".
  if (text.empty() || *end != '\0' ||
      text.find_first_not_of("0123456789+-.eE") != std::string::npos ||
      !std::isfinite(parsed)) {
    // At most 80 characters of the bad word are quoted, which keeps the message short. The value
    // is left untouched on this path.
    return Fail(why, std::string(what) + " must be a number, not '" +
                         text.substr(0, 80) + "'");
  }
  *value = parsed;
  return true;
}

// Tries the names first and then a number, so "right" and "2" give the same button. The range is
// not checked here: "3" passes and is refused by the record check in ParseInputCommand.
bool Button(const std::string& text, double* button, std::string* why) {
  struct Name {
    const char* name;
    double button;
  };
  static const Name kNames[] = {
      {"left", PP_INPUTEVENT_MOUSEBUTTON_LEFT},
      {"middle", PP_INPUTEVENT_MOUSEBUTTON_MIDDLE},
      {"right", PP_INPUTEVENT_MOUSEBUTTON_RIGHT},
      {"none", PP_INPUTEVENT_MOUSEBUTTON_NONE},
  };
  for (const Name& name : kNames) {
    if (text == name.name) {
      *button = name.button;
      return true;
    }
  }
  return Number(text, "BUTTON", button, why);
}

bool ParseMouse(const std::vector<std::string>& words, PageInputEvent* event,
                std::string* why) {
  const char* usage = "'mouse' wants: mouse down|up|move|enter|leave X Y "
                      "[BUTTON]";
  if (words.size() != 4 && words.size() != 5) return Fail(why, usage);
  const std::string& action = words[1];
  const bool press = action == "down" || action == "up";
  if (press) {
    event->type = action == "down" ? "mousedown" : "mouseup";
    // A press without BUTTON means the left one. The other actions keep the event's own default.
    event->button = PP_INPUTEVENT_MOUSEBUTTON_LEFT;
    event->click_count = 1;
  } else if (action == "move" || action == "enter" || action == "leave") {
    event->type = "mouse" + action;
  } else {
    return Fail(why, usage);
  }
  // Stops at the first bad word, so the message names that one. A fifth word replaces the button
  // set above.
  return Number(words[2], "X", &event->x, why) &&
         Number(words[3], "Y", &event->y, why) &&
         (words.size() == 4 || Button(words[4], &event->button, why));
}

}  // namespace

// The caller must pass at least one word, as words[0] is read unchecked. The step is reset first,
// so nothing of an earlier command remains in it.
bool ParseInputCommand(const std::vector<std::string>& words,
                       PageInputStep* step, std::string* why) {
  *step = PageInputStep();
  const std::string& command = words[0];
  PageInputEvent& event = step->event;
  bool parsed;
  if (command == "focus") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
      return Fail(why, "'focus' wants: focus on|off");
    }
    step->is_focus = true;
    step->has_focus = words[1] == "on";
    // A focus change has no event, so it returns before the record check at the end.
    return true;
  }
  if (command == "mouse") {
    parsed = ParseMouse(words, &event, why);
  } else if (command == "wheel") {
    if (words.size() != 3) return Fail(why, "'wheel' wants: wheel DX DY");
    event.type = "wheel";
    parsed = Number(words[1], "DX", &event.delta_x, why) &&
             Number(words[2], "DY", &event.delta_y, why);
    // Ticks may be fractions: a delta of -250 gives -2.5. After a failed parse the results do not
    // matter, because the step is refused below.
    event.ticks_x = event.delta_x / 100;
    event.ticks_y = event.delta_y / 100;
  } else if (command == "key") {
    if (words.size() != 3 || (words[1] != "down" && words[1] != "up")) {
      return Fail(why, "'key' wants: key down|up CODE");
    }
    event.type = words[1] == "down" ? "keydown" : "keyup";
    parsed = Number(words[2], "CODE", &event.key_code, why);
  } else {
    // Reached for whatever command is not named above, so the caller must pass only input
    // commands.
    if (words.size() != 2) return Fail(why, "'char' wants: char TEXT");
    event.type = "char";
    event.text = words[1];
    parsed = true;
  }
  if (!parsed) return false;
  // The page's own checks, now, so that a bad line fails before the run.
  std::string record;
  // The record itself is dropped; only the verdict and its message are used.
  return BuildInputRecord(event, 0.0, &record, why);
}

}  // namespace vesk_host

// Reading the page's JSON form of an input event, member by member.
#include "host/input/page_input_json.h"

#include "host/base/text_escape.h"

namespace vesk_host {

namespace {

// The numeric members and where each goes.
struct NumberMember {
  const char* name;
  // A pointer to member, so one assignment in the reader can store into whichever field the
  // matching row names.
  double PageInputEvent::*field;
};

// Names are matched exactly, so "keycode" does not find "keyCode". A new numeric member needs only
// a row here and its field in PageInputEvent.
const NumberMember kNumberMembers[] = {
    {"modifiers", &PageInputEvent::modifiers},
    {"button", &PageInputEvent::button},
    {"clickCount", &PageInputEvent::click_count},
    {"x", &PageInputEvent::x},
    {"y", &PageInputEvent::y},
    {"deltaX", &PageInputEvent::delta_x},
    {"deltaY", &PageInputEvent::delta_y},
    {"ticksX", &PageInputEvent::ticks_x},
    {"ticksY", &PageInputEvent::ticks_y},
    {"keyCode", &PageInputEvent::key_code},
};

bool Fail(std::string* error, const std::string& what) {
  *error = "input event: " + what;
  return false;
}

// The name comes from the page, so it is cut to 32 bytes and escaped before it enters a message.
std::string Quoted(const std::string& name) {
  return "\"" + EscapeForTerminal(name.substr(0, 32)) + "\"";
}

}  // namespace

bool PageInputEventFromJson(const nlohmann::json& json, PageInputEvent* event,
                            std::string* error) {
  *event = PageInputEvent();
  if (!json.is_object()) return Fail(error, "not a JSON object");
  // Looked up before the loop, because the loop visits only members that are present and would not
  // notice a missing type.
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) {
    return Fail(error, "\"type\" must be a string");
  }
  // A failure part way leaves the members read so far in |event|, so callers must not use it after
  // false.
  for (auto member = json.begin(); member != json.end(); ++member) {
    const std::string& name = member.key();
    const nlohmann::json& value = member.value();
    if (name == "type") {
      event->type = value.get<std::string>();
      continue;
    }
    if (name == "text") {
      if (!value.is_string()) return Fail(error, "\"text\" must be a string");
      event->text = value.get<std::string>();
      continue;
    }
    if (name == "byPage") {
      if (!value.is_boolean()) {
        return Fail(error, "\"byPage\" must be true or false");
      }
      event->by_page = value.get<bool>();
      continue;
    }
    const NumberMember* number = nullptr;
    for (const NumberMember& candidate : kNumberMembers) {
      if (name == candidate.name) number = &candidate;
    }
    // Reached only when the name is neither one of the three handled above nor in the table.
    if (number == nullptr) return Fail(error, "unknown member " + Quoted(name));
    if (!value.is_number()) {
      return Fail(error, Quoted(name) + " must be a number");
    }
    // JSON integers are converted too, so 65 becomes 65.0. No range is applied here: 1e300 is
    // stored as it is.
    event->*(number->field) = value.get<double>();
  }
  return true;
}

}  // namespace vesk_host

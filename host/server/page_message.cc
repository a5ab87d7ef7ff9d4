// Decoding the page's messages: the op table and each op's fields.
#include "host/server/page_message.h"

#include <cstdint>

#include "host/base/limits.h"
#include "host/base/text_escape.h"
#include "host/input/page_input_json.h"
#include "host/server/embed.h"

namespace vesk_host {

namespace {

// Turns one JSON message from the page into a PageMessage. DecodePageMessage resets the result,
// reads the op and the embed id, then hands the message to the decoder for that op, which fills in
// its fields and returns a fault text, empty when there is none. A decoder stops at its first
// fault, so what it read before stays set and what comes after keeps its default. This table maps
// the op strings to their PageOp values.
const struct {
  const char* name;
  PageOp op;
} kOps[] = {
    {"embed", PageOp::kEmbed},         {"view", PageOp::kView},
    {"object", PageOp::kObject},       {"receiving", PageOp::kReceiving},
    {"drawn", PageOp::kDrawn},         {"presented", PageOp::kPresented},
    {"restart", PageOp::kRestart},     {"close", PageOp::kClose},
    {"pageReply", PageOp::kPageReply}, {"input", PageOp::kInput},
    {"focus", PageOp::kFocus},
};

// An absent member and an explicit null look alike to callers: both give null JSON. The result is
// a reference, into |message| when the member is there, so it must not outlive that.
const Json& Field(const Json& message, const char* name) {
  static const Json kNull;
  auto found = message.find(name);
  return found == message.end() ? kNull : *found;
}

// An integer field within [low, high].
bool IntField(const Json& message, const char* name, int64_t low, int64_t high,
              int64_t* value) {
  const Json& field = Field(message, name);
  if (!field.is_number_integer()) return false;
  // A large unsigned number would turn negative when read as int64_t (18446744073709551615 becomes
  // -1), so it is compared as unsigned first. The cast needs |high| to be zero or more.
  if (field.is_number_unsigned() &&
      field.get<uint64_t>() > static_cast<uint64_t>(high)) {
    return false;
  }
  int64_t number = field.get<int64_t>();
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

// Width and height of a view, each within what an image may measure.
bool ViewSize(const Json& json, PageMessage* message) {
  int64_t width = 0, height = 0;
  if (!IntField(json, "width", 0, kMaxImageDimension, &width) ||
      !IntField(json, "height", 0, kMaxImageDimension, &height)) {
    return false;
  }
  // Stored only once both have passed, so a bad height does not leave a new width behind.
  message->width = static_cast<int32_t>(width);
  message->height = static_cast<int32_t>(height);
  return true;
}

// Names and values reach the module NUL-terminated.
bool AttributeText(const std::string& text) {
  // Read as a C string, text with a NUL inside would end early, so it is refused rather than cut.
  return text.size() <= kMaxEmbedAttributeBytes &&
         text.find('\0') == std::string::npos;
}

std::string DecodeEmbed(const Json& json, PageMessage* message) {
  const Json& module = Field(json, "module");
  if (!module.is_string()) return "unknown module";
  message->module = module.get<std::string>();
  const Json& attributes = Field(json, "attributes");
  // Absent and null attributes both mean none.
  if (!attributes.is_null()) {
    if (!attributes.is_object() || attributes.size() > kMaxEmbedAttributes) {
      return "attributes must be an object of at most " +
             std::to_string(kMaxEmbedAttributes) + " strings";
    }
    for (auto entry = attributes.begin(); entry != attributes.end(); ++entry) {
      const std::string& name = entry.key();
      if (!entry.value().is_string() || name.empty() || !AttributeText(name)) {
        return "attribute " + QuotedPageText(name) +
               " is not a name with a string value";
      }
      // get_ref throws on another type; the is_string check above must come first.
      const std::string& value = entry.value().get_ref<const std::string&>();
      if (!AttributeText(value)) {
        return "attribute " + QuotedPageText(name) +
               " has a value too long or with a NUL";
      }
      message->attributes.emplace_back(name, value);
    }
  }
  if (!ViewSize(json, message)) {
    return "width and height must be integers in 0.." +
           std::to_string(kMaxImageDimension);
  }
  // Tests with contains, so an explicit null is a fault here, unlike for attributes.
  if (json.contains("framesAhead")) {
    int64_t ahead = 0;
    if (!IntField(json, "framesAhead", 0, kMaxFramesAhead, &ahead)) {
      return "framesAhead must be an integer in 0.." +
             std::to_string(kMaxFramesAhead);
    }
    message->frames_ahead = static_cast<uint32_t>(ahead);
  }
  const Json& page_url = Field(json, "pageUrl");
  message->has_page_url = !page_url.is_null();
  if (page_url.is_string()) message->page_url = page_url.get<std::string>();
  return "";
}

std::string DecodeObject(const Json& json, PageMessage* message) {
  const Json& seq = Field(json, "seq");
  // Negative numbers are fine, such as -3; an unsigned one above INT64_MAX is refused because
  // |seq| could not hold it.
  if (!seq.is_number_integer() ||
      (seq.is_number_unsigned() &&
       seq.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    return "an object message needs an integer seq";
  }
  // Set before the other fields are checked, so that a message with an unknown action still
  // carries the seq to answer.
  message->has_seq = true;
  message->seq = seq.get<int64_t>();
  // A malformed id is no fault at this point; it only leaves |has_object| false for the handler to
  // see.
  message->has_object = ParseObjectId(Field(json, "object"), &message->object);
  const Json& action = Field(json, "action");
  // The is_string check guards get, which throws on other types. kDeallocate is refused because
  // its row in the bridge table has no function to run.
  if (!action.is_string() ||
      !ObjectActionFromName(action.get<std::string>(), &message->action) ||
      message->action == ObjectAction::kDeallocate) {
    return "unknown action";
  }
  // An explicit null counts as given: "name":null sets |has_name| with a null |name|.
  message->has_name = json.contains("name");
  if (message->has_name) message->name = json["name"];
  message->has_value = json.contains("value");
  if (message->has_value) message->value = json["value"];
  message->args = Field(json, "args");
  return "";
}

std::string DecodeFrameAck(const Json& json, PageMessage* message) {
  int64_t seq = 0;
  // Takes 1 to 4294967295. The fault starts with the op's name because three ops share this
  // decoder, as in "drawn needs a frame seq".
  if (!IntField(json, "seq", 1, UINT32_MAX, &seq)) {
    return message->op_name + " needs a frame seq";
  }
  message->has_seq = true;
  message->seq = seq;
  return "";
}

std::string DecodePageReply(const Json& json, PageMessage* message) {
  int64_t seq = 0;
  if (!IntField(json, "seq", 1, INT64_MAX, &seq)) {
    return "a pageReply needs a seq of the host's";
  }
  message->has_seq = true;
  message->seq = seq;
  auto exception = json.find("exception");
  // An exception wins over any value: the reply's other fields are then not read. One that is not
  // a string is kept as its JSON text.
  if (exception != json.end()) {
    message->has_exception = true;
    message->exception = exception->is_string()
                             ? exception->get<std::string>()
                             : DumpMessage(*exception);
    return "";
  }
  message->has_value = json.contains("value");
  if (message->has_value) message->value = json["value"];
  message->values = Field(json, "values");
  return "";
}

// input and focus: the page's id of the event, then the event or the focus
// state.
std::string DecodeInput(const Json& json, PageMessage* message) {
  int64_t id = 0;
  if (!IntField(json, "id", 1, kMaxInputId, &id)) {
    return message->op_name + " needs an id in 1.." +
           std::to_string(kMaxInputId);
  }
  // The id is kept before the event is read, so a bad event can still be answered by id.
  message->has_input_id = true;
  message->input_id = id;
  if (message->op == PageOp::kFocus) {
    const Json& focused = Field(json, "focused");
    if (!focused.is_boolean()) return "focus needs a boolean focused";
    message->focused = focused.get<bool>();
    return "";
  }
  // A missing event goes on as null JSON; judging it is left to PageInputEventFromJson.
  const Json& event = Field(json, "event");
  std::string error;
  if (!PageInputEventFromJson(event, &message->input_event, &error)) {
    return error;
  }
  return "";
}

}  // namespace

bool DecodePageMessage(const Json& json, PageMessage* message,
                       std::string* error) {
  *message = PageMessage();
  const Json& op = Field(json, "op");
  if (!op.is_string()) {
    *error = "a message without an op";
    return false;
  }
  message->op_name = op.get<std::string>();
  // With no match |op| stays kUnknown from the reset above.
  for (const auto& entry : kOps) {
    if (message->op_name == entry.name) message->op = entry.op;
  }
  int64_t embed = 0;
  // On failure |embed| is 0, which is also a valid id, so readers must go by |has_embed|.
  message->has_embed = IntField(json, "embed", 0, INT32_MAX, &embed);
  message->embed = static_cast<uint32_t>(embed);
  switch (message->op) {
    case PageOp::kEmbed:
      message->fault = DecodeEmbed(json, message);
      break;
    case PageOp::kView:
      if (!ViewSize(json, message)) {
        message->fault = "a view needs width and height in 0.." +
                         std::to_string(kMaxImageDimension);
      }
      break;
    case PageOp::kObject:
      message->fault = DecodeObject(json, message);
      break;
    case PageOp::kReceiving:
    case PageOp::kDrawn:
    case PageOp::kPresented:
      message->fault = DecodeFrameAck(json, message);
      break;
    case PageOp::kPageReply:
      message->fault = DecodePageReply(json, message);
      break;
    case PageOp::kInput:
    case PageOp::kFocus:
      message->fault = DecodeInput(json, message);
      break;
    // These have no fields of their own to check. An unknown op thus returns true with an empty
    // fault, and the caller has to look at |op|.
    case PageOp::kRestart:
    case PageOp::kClose:
    case PageOp::kUnknown:
      break;
  }
  return true;
}

std::string QuotedPageText(const std::string& text) {
  const size_t limit = kMaxQuotedPageBytes;
  // Cut before escaping, so the limit counts the page's bytes and the escaped text may be longer.
  std::string quoted = "\"" + EscapeForTerminal(text.substr(0, limit));
  return quoted + (text.size() > limit ? "...\"" : "\"");
}

}  // namespace vesk_host

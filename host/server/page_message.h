// The page's messages on its control socket, decoded in one place: the op,
// the embed it is for, and every field the op uses, checked for type and
// range. Values (vars) stay JSON here; the embed's thread decodes them
// against its object table (json_var.h). A message whose fields are wrong
// still decodes, with |fault| saying what is wrong, so that whoever handles
// it answers in the op's own way (an `error`, an `embedFailed`, a failed
// `reply`) and in order with the embed's other answers.
#ifndef HOST_SERVER_PAGE_MESSAGE_H_
#define HOST_SERVER_PAGE_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/input/page_input_event.h"
#include "host/objects/browser_objects.h"
#include "host/protocol/json_var.h"

namespace vesk_host {

enum class PageOp {
  kUnknown,  // an op the host does not know (|op_name| says which)
  kEmbed,
  kView,
  kObject,
  kReceiving,
  kDrawn,
  kPresented,
  kRestart,
  kClose,
  kPageReply,
  kInput,
  kFocus,
};

// Attributes an embed may carry, and the bytes of each name and value.
constexpr size_t kMaxEmbedAttributes = 64;
constexpr size_t kMaxEmbedAttributeBytes = 4096;
// Page text quoted back in an error message is cut to this many bytes.
constexpr size_t kMaxQuotedPageBytes = 64;
// The largest id of an input or focus message: the page's integers are
// exact up to here.
constexpr int64_t kMaxInputId = (int64_t{1} << 53) - 1;

struct PageMessage {
  PageOp op = PageOp::kUnknown;
  std::string op_name;
  // The embed id (0..2147483647); |has_embed| false when it is missing or
  // out of range.
  bool has_embed = false;
  uint32_t embed = 0;
  // Why the op's own fields cannot be used; empty when they can.
  std::string fault;

  // embed
  std::string module;
  std::vector<std::pair<std::string, std::string>> attributes;
  int32_t width = 0;  // embed, view
  int32_t height = 0;
  uint32_t frames_ahead = 0;
  // The pageUrl as given (checked against the page's origin by the
  // socket); a pageUrl that is not a string is given as "".
  bool has_page_url = false;
  std::string page_url;

  // object: the request's seq (any integer; |has_seq| false without one),
  // the module object named (|has_object| false for a malformed id), the
  // action and its values. pageReply: the seq answered (1 and up).
  // receiving, drawn, presented: the frame (1..2^32-1).
  bool has_seq = false;
  int64_t seq = 0;
  bool has_object = false;
  uint64_t object = 0;
  ObjectAction action = ObjectAction::kGetProperty;
  // The values the fields named; null JSON for those absent (args: an
  // absent array is empty).
  bool has_name = false;
  Json name;
  bool has_value = false;
  Json value;
  Json args;

  // input, focus: the page's id of the event (|has_input_id| false
  // without one in 1..kMaxInputId), the event (input) read by
  // PageInputEventFromJson (its values are checked when it is queued), the
  // focus state (focus).
  bool has_input_id = false;
  int64_t input_id = 0;
  PageInputEvent input_event;
  bool focused = false;

  // pageReply: the page object's exception (text), or its value(s).
  bool has_exception = false;
  std::string exception;
  Json values;
};

// Decodes |json| (a parsed JSON object). False, with |error| set, only
// when the message has no op string; every other fault is in |fault|.
bool DecodePageMessage(const Json& json, PageMessage* message,
                       std::string* error);

// |text| from the page, quoted for an error message: cut and escaped.
std::string QuotedPageText(const std::string& text);

}  // namespace vesk_host

#endif  // HOST_SERVER_PAGE_MESSAGE_H_

// Input event records: the exact bytes of each kind, the round trip, and a
// table of records the checker refuses.
#include "ppapi/wire/input_event_wire.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ppapi/wire/little_endian.h"

namespace ppapi_wire {
namespace {

// Checks the record encoder, decoder and field checker against hand-written bytes and against each
// other. Small builders make a valid event of each payload kind in zeroed memory, and the good
// cases encode it, decode it and encode it again. For the refusals, a Record starts as a good
// encoding and the With helpers return altered copies, each paired with the fault expected. The
// built events must stay valid, or a row could be refused for a reason other than the one it
// names.
PP_InputEvent Mouse(PP_InputEvent_Type type, int32_t button, float x, float y) {
  PP_InputEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.time_stamp = 1.5;
  event.u.mouse.modifier = PP_INPUTEVENT_MODIFIER_SHIFTKEY;
  event.u.mouse.button = button;
  event.u.mouse.x = x;
  event.u.mouse.y = y;
  event.u.mouse.click_count = 1;
  return event;
}

// The time stamp and modifier stay zero, which the checker accepts.
PP_InputEvent Key(PP_InputEvent_Type type, uint32_t code) {
  PP_InputEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.u.key.key_code = code;
  return event;
}

PP_InputEvent Char(const char* text) {
  PP_InputEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = PP_INPUTEVENT_TYPE_CHAR;
  // strncpy fills the rest of the five-byte field with zeros. Text of up to four bytes keeps its
  // NUL; five bytes or more would leave the field unterminated.
  std::strncpy(event.u.character.text, text, sizeof(event.u.character.text));
  return event;
}

PP_InputEvent Wheel(float dx, float dy) {
  PP_InputEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = PP_INPUTEVENT_TYPE_MOUSEWHEEL;
  event.u.wheel.delta_x = dx;
  event.u.wheel.delta_y = dy;
  // The vertical ticks follow from the delta, so 53.5 gives 0.535. The horizontal ticks and the
  // page flag stay zero.
  event.u.wheel.wheel_ticks_y = dy / 100.0f;
  return event;
}

std::string Encoded(const PP_InputEvent& event) {
  // The buffer starts with non-zero bytes so that any byte the encoder fails to clear shows up in
  // the comparisons.
  std::string bytes(kInputEventSize, '\xAA');
  EncodeInputEvent(event, &bytes[0]);
  return bytes;
}

}  // namespace

TEST_CASE("a mouse record has the module's byte layout") {
  // mousedown, left button, shift, at (10.5, -2), one click, 1.5 s.
  const std::string bytes =
      Encoded(Mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 0, 10.5f, -2.0f));
  // As little-endian words, 1.5 is 0x3FF8000000000000, 10.5f is 0x41280000 and -2.0f is
  // 0xC0000000, so their significant bytes come last.
  const unsigned char kExpected[kInputEventSize] = {
      0, 0, 0, 0, 0, 0, 0, 0,                    // type, zero
      0, 0, 0, 0, 0, 0, 0xF8, 0x3F,              // 1.5
      1, 0, 0, 0, 0, 0, 0, 0,                    // shift, left button
      0, 0, 0x28, 0x41, 0, 0, 0, 0xC0,           // 10.5f, -2.0f
      1, 0, 0, 0};                               // one click, zeros after
  CHECK(std::memcmp(bytes.data(), kExpected, kInputEventSize) == 0);
  // The same bytes as the struct in memory (a little-endian machine).
  const PP_InputEvent event = Mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 0, 10.5f,
                                    -2.0f);
  // Compares only the first 36 bytes, which is where the mouse fields end.
  CHECK(std::memcmp(bytes.data(), &event, 36) == 0);
}

TEST_CASE("good records of every kind survive the round trip") {
  struct Case {
    const char* what;
    PP_InputEvent event;
  };
  // Several rows sit on a limit: buttons 2 and -1, the coordinate 1048576, the key codes 0 and
  // 255, and text that fills all four bytes.
  const Case kCases[] = {
      {"mousedown", Mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 2, 0.0f, 0.0f)},
      {"mouseup", Mouse(PP_INPUTEVENT_TYPE_MOUSEUP, 1, 16383.0f, 9.25f)},
      {"mousemove without button",
       Mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, -1, -5.0f, 1048576.0f)},
      {"mouseenter", Mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, -1, 1.0f, 2.0f)},
      {"mouseleave", Mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, 0, 1.0f, 2.0f)},
      {"wheel", Wheel(-120.0f, 53.5f)},
      {"rawkeydown", Key(PP_INPUTEVENT_TYPE_RAWKEYDOWN, 65)},
      {"keydown", Key(PP_INPUTEVENT_TYPE_KEYDOWN, 255)},
      {"keyup", Key(PP_INPUTEVENT_TYPE_KEYUP, 0)},
      {"char ASCII", Char("a")},
      {"char two bytes", Char("\xC3\xA9")},
      {"char three bytes", Char("\xE2\x82\xAC")},
      {"char four bytes", Char("\xF0\x9F\x98\x80")},
      {"char two characters", Char("ab")},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    CHECK(CheckInputEvent(c.event) == InputEventFault::kNone);
    const std::string bytes = Encoded(c.event);
    PP_InputEvent decoded;
    REQUIRE(DecodeInputEvent(bytes.data(), kInputEventSize, &decoded) ==
            InputEventFault::kNone);
    CHECK(decoded.type == c.event.type);
    CHECK(decoded.time_stamp == c.event.time_stamp);
    // Comparing the bytes again covers the payload fields of each kind without code for each type.
    CHECK(Encoded(decoded) == bytes);
  }
  // If encoder and decoder swapped the same two fields, the round trip would still match. These
  // checks therefore look at decoded values directly.
  PP_InputEvent decoded;
  std::string wheel = Encoded(Wheel(-120.0f, 53.5f));
  REQUIRE(DecodeInputEvent(wheel.data(), kInputEventSize, &decoded) ==
          InputEventFault::kNone);
  CHECK(decoded.u.wheel.delta_x == -120.0f);
  // Exact equality is sound here: 53.5 and 100 are both exact as floats, so the division rounds to
  // the same float as the literal.
  CHECK(decoded.u.wheel.wheel_ticks_y == 0.535f);
  std::string text = Encoded(Char("\xE2\x82\xAC"));
  REQUIRE(DecodeInputEvent(text.data(), kInputEventSize, &decoded) ==
          InputEventFault::kNone);
  CHECK(std::string(decoded.u.character.text) == "\xE2\x82\xAC");
}

namespace {

// A record's bytes, room for one more than a record.
struct Record {
  // The spare byte keeps the 81-byte row within the array when it claims one byte more than a
  // record.
  char bytes[kInputEventSize + 1] = {};
  uint32_t size = kInputEventSize;
};

// The event is not checked here, so callers pass one that is already valid.
Record RecordOf(const PP_InputEvent& event) {
  Record record;
  EncodeInputEvent(event, record.bytes);
  return record;
}
// The record is passed by value, so the shared base records stay unchanged and calls can be nested
// to alter several places.
Record With32(Record record, size_t at, uint32_t value) {
  StoreLE32(record.bytes + at, value);
  return record;
}
// Goes through the bit pattern so that NaN and infinity can be stored as they are.
Record WithFloat(Record record, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return With32(record, at, bits);
}
Record WithByte(Record record, size_t at, char value) {
  record.bytes[at] = value;
  return record;
}
Record WithTime(Record record, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  StoreLE64(record.bytes + 8, bits);
  return record;
}
// Changes only the length reported to the decoder; the bytes stay a good record, so the size alone
// is at fault.
Record WithSize(Record record, uint32_t size) {
  record.size = size;
  return record;
}

}  // namespace

TEST_CASE("bad records are refused with the field at fault") {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const Record mouse =
      RecordOf(Mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 0, 1.0f, 1.0f));
  // A move may have no button, so this base tests the outer bounds, 3 and -2. The mousedown base
  // is used to show that -1 is refused for a press.
  const Record move =
      RecordOf(Mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, -1, 1.0f, 1.0f));
  const Record wheel = RecordOf(Wheel(1.0f, 1.0f));
  const Record key = RecordOf(Key(PP_INPUTEVENT_TYPE_KEYDOWN, 65));
  const Record text = RecordOf(Char("a"));
  struct Case {
    const char* what;
    Record record;
    InputEventFault fault;
  };
  // Each row must get past the checks that run before the one it names. In "text without NUL",
  // 0x64636261 is stored as "abcd" and the 'e' at byte 24 takes the place of the NUL. In
  // "truncated sequence", C3 is followed by the NUL, so one byte is left where two are needed. In
  // "a byte after the text's NUL", the NUL is at 21 and the stray byte at 22, so the fault is
  // kUnusedBytes and not kText.
  const Case kCases[] = {
      {"short", WithSize(mouse, 79), InputEventFault::kSize},
      {"long", WithSize(mouse, 81), InputEventFault::kSize},
      {"undefined type", With32(mouse, 0, 0xFFFFFFFFu),
       InputEventFault::kType},
      {"type 10", With32(mouse, 0, 10), InputEventFault::kType},
      {"padding word", With32(mouse, 4, 1), InputEventFault::kUnusedBytes},
      {"NaN time", WithTime(mouse, std::nan("")), InputEventFault::kTimeStamp},
      {"negative time", WithTime(mouse, -1.0), InputEventFault::kTimeStamp},
      {"unknown modifier", With32(mouse, 16, 0x200),
       InputEventFault::kModifiers},
      {"mousedown without button", With32(mouse, 20, 0xFFFFFFFFu),
       InputEventFault::kButton},
      {"button 3", With32(move, 20, 3), InputEventFault::kButton},
      {"button -2", With32(move, 20, 0xFFFFFFFEu), InputEventFault::kButton},
      {"NaN x", WithFloat(mouse, 24, kNan), InputEventFault::kCoordinate},
      {"infinite y", WithFloat(mouse, 28, -kInf),
       InputEventFault::kCoordinate},
      {"x too far", WithFloat(mouse, 24, 1048577.0f),
       InputEventFault::kCoordinate},
      {"negative clicks", With32(mouse, 32, 0xFFFFFFFFu),
       InputEventFault::kClickCount},
      {"too many clicks", With32(mouse, 32, 1001),
       InputEventFault::kClickCount},
      {"bytes after the mouse fields", WithByte(mouse, 36, 1),
       InputEventFault::kUnusedBytes},
      {"last byte", WithByte(mouse, 79, 1), InputEventFault::kUnusedBytes},
      {"NaN wheel delta", WithFloat(wheel, 20, kNan), InputEventFault::kWheel},
      {"wheel delta too large", WithFloat(wheel, 24, 2e6f),
       InputEventFault::kWheel},
      {"wheel ticks too many", WithFloat(wheel, 32, 1e5f),
       InputEventFault::kWheel},
      {"scroll by page 2", With32(wheel, 36, 2), InputEventFault::kWheel},
      {"key code 256", With32(key, 20, 256), InputEventFault::kKeyCode},
      {"bytes after the key fields", WithByte(key, 24, 1),
       InputEventFault::kUnusedBytes},
      {"empty text", WithByte(text, 20, 0), InputEventFault::kText},
      {"text without NUL", With32(WithByte(text, 24, 'e'), 20, 0x64636261u),
       InputEventFault::kText},
      {"a byte after the text's NUL", WithByte(text, 22, 'x'),
       InputEventFault::kUnusedBytes},
      {"lone continuation byte", WithByte(text, 20, '\x80'),
       InputEventFault::kText},
      {"truncated sequence", WithByte(text, 20, '\xC3'),
       InputEventFault::kText},
      {"overlong slash", WithByte(WithByte(text, 20, '\xC0'), 21, '\xAF'),
       InputEventFault::kText},
      {"surrogate",
       WithByte(WithByte(WithByte(text, 20, '\xED'), 21, '\xA0'), 22, '\x80'),
       InputEventFault::kText},
      {"above U+10FFFF", With32(text, 20, 0x808090F4u),  // F4 90 80 80
       InputEventFault::kText},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    PP_InputEvent decoded;
    InputEventFault fault =
        DecodeInputEvent(c.record.bytes, c.record.size, &decoded);
    CHECK(fault == c.fault);
    // Each fault the table produces must also have a phrase that is not empty.
    CHECK(std::string(DescribeInputEventFault(fault)).size() > 0);
  }
  PP_InputEvent decoded;
  // The size is right here, so the null pointer alone causes the refusal.
  CHECK(DecodeInputEvent(nullptr, kInputEventSize, &decoded) ==
        InputEventFault::kSize);
}

TEST_CASE("character text is 1 to 4 bytes of valid UTF-8") {
  CHECK(IsInputText("a", 1));
  CHECK(IsInputText("\xF4\x8F\xBF\xBF", 4));  // U+10FFFF
  CHECK_FALSE(IsInputText("abcde", 5));
  CHECK_FALSE(IsInputText("", 0));
  // The length takes in the NUL, which is refused inside the text even though it is a one-byte
  // sequence.
  CHECK_FALSE(IsInputText("a\0", 2));
  // The continuation bytes are well formed; only the bound on the second byte, at least A0 after
  // E0, refuses this.
  CHECK_FALSE(IsInputText("\xE0\x80\x80", 3));  // overlong
  CHECK_FALSE(IsInputText("\xF0\x80\x80\x80", 4));  // overlong
  // F8 cannot lead a sequence, so this fails before its continuation bytes are examined.
  CHECK_FALSE(IsInputText("\xF8\x88\x80\x80", 4));
  // The length is valid, so this reaches the null test and must return without reading the text.
  CHECK_FALSE(IsInputText(nullptr, 1));
}

}  // namespace ppapi_wire

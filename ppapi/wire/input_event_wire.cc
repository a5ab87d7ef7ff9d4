// Encoding, decoding and checking of input event records, field by field in
// little-endian order, so that the bytes never depend on the machine's own
// struct layout; the asserts below hold that layout to the wire's in both
// flavours.
#include "ppapi/wire/input_event_wire.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "ppapi/wire/little_endian.h"

namespace ppapi_wire {

// The module's struct is the wire record, byte for byte.
static_assert(sizeof(PP_InputEvent) == kInputEventSize, "record size");
// The offsets asserted here are the literal positions that EncodeInputEvent and DecodeInputEvent
// use. Moving a field in PP_InputEvent stops the build instead of letting the struct and the
// record drift apart.
static_assert(offsetof(PP_InputEvent, type) == 0, "type");
// The type fills bytes 0 to 3, so bytes 4 to 7 belong to no field. The encoder leaves them zero
// and the decoder refuses any other value there.
static_assert(offsetof(PP_InputEvent, time_stamp) == 8, "time stamp");
static_assert(offsetof(PP_InputEvent, u) == kInputPayloadOffset, "payload");
// All four payload structs keep their modifier at offset 16. The checker, encoder and decoder
// depend on this when they reach it through u.key whatever the type is.
static_assert(offsetof(PP_InputEvent, u.key.modifier) == 16, "key modifier");
static_assert(offsetof(PP_InputEvent, u.key.key_code) == 20, "key code");
static_assert(offsetof(PP_InputEvent, u.character.modifier) == 16,
              "character modifier");
static_assert(offsetof(PP_InputEvent, u.character.text) == 20, "text");
// Four text bytes plus the NUL make five, so the five-byte memchr and memcpy calls below stay
// inside the array.
static_assert(sizeof(PP_InputEvent{}.u.character.text) ==
                  kMaxInputTextBytes + 1,
              "text capacity");
static_assert(offsetof(PP_InputEvent, u.mouse.modifier) == 16,
              "mouse modifier");
static_assert(offsetof(PP_InputEvent, u.mouse.button) == 20, "button");
static_assert(offsetof(PP_InputEvent, u.mouse.x) == 24, "x");
static_assert(offsetof(PP_InputEvent, u.mouse.y) == 28, "y");
static_assert(offsetof(PP_InputEvent, u.mouse.click_count) == 32,
              "click count");
static_assert(offsetof(PP_InputEvent, u.wheel.modifier) == 16,
              "wheel modifier");
static_assert(offsetof(PP_InputEvent, u.wheel.delta_x) == 20, "delta x");
static_assert(offsetof(PP_InputEvent, u.wheel.delta_y) == 24, "delta y");
static_assert(offsetof(PP_InputEvent, u.wheel.wheel_ticks_x) == 28,
              "ticks x");
static_assert(offsetof(PP_InputEvent, u.wheel.wheel_ticks_y) == 32,
              "ticks y");
static_assert(offsetof(PP_InputEvent, u.wheel.scroll_by_page) == 36,
              "scroll by page");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 sizes");

namespace {

// Where each type's payload ends; bytes from there to the record's end are
// zero on the wire.
constexpr uint32_t kKeyEnd = 24;
// The text field covers bytes 20 to 24. Zeros between an early NUL and byte 24 are a separate
// check in DecodeInputEvent, because this limit only covers what follows the field.
constexpr uint32_t kCharacterEnd = 25;
constexpr uint32_t kMouseEnd = 36;
constexpr uint32_t kWheelEnd = 40;

// The last return stands for the character type by elimination, so the type must already have
// passed the range check. A type added to the enumeration needs its own branch, or its payload
// would be cut at byte 25.
uint32_t PayloadEnd(int32_t type) {
  if (IsMouseInputType(type)) return kMouseEnd;
  if (type == PP_INPUTEVENT_TYPE_MOUSEWHEEL) return kWheelEnd;
  if (IsKeyInputType(type)) return kKeyEnd;
  return kCharacterEnd;
}

// Copies the bit pattern without converting the number, so 10.5f becomes 0x41280000. Using memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Any 32 bits are accepted, including patterns for NaN and infinity; CheckInputEvent refuses those
// after decoding.
float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The limit is inclusive in both directions: for coordinates 1048576 passes and 1048577 does not.
// NaN and the infinities fail.
bool Within(float value, float limit) {
  return std::isfinite(value) && std::fabs(value) <= limit;
}

// Bytes of a UTF-8 sequence led by |lead|; 0 for a byte that cannot lead.
uint32_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII, and 80 to BF are
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  // Leads from F5 up would encode values above U+10FFFF. F4 itself is only partly valid, which
  // IsInputText settles by its second byte.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Returns string literals, so the caller frees nothing and may keep the pointer. A new fault needs
// a case here, or it gets the general phrase at the end.
const char* DescribeInputEventFault(InputEventFault fault) {
  switch (fault) {
    case InputEventFault::kNone:
      return "no fault";
    case InputEventFault::kSize:
      return "a record of the wrong size";
    case InputEventFault::kType:
      return "an unknown event type";
    case InputEventFault::kTimeStamp:
      return "a time stamp that is not a finite, non-negative number";
    case InputEventFault::kModifiers:
      return "unknown modifier bits";
    case InputEventFault::kButton:
      return "a button the event type does not allow";
    case InputEventFault::kCoordinate:
      return "a coordinate that is not finite or out of range";
    case InputEventFault::kClickCount:
      return "a click count out of range";
    case InputEventFault::kWheel:
      return "a wheel delta, tick count or page flag out of range";
    case InputEventFault::kKeyCode:
      return "a key code out of range";
    case InputEventFault::kText:
      return "character text that is not 1 to 4 bytes of valid UTF-8";
    case InputEventFault::kUnusedBytes:
      return "bytes outside the event's fields that are not zero";
  }
  return "an unknown fault";
}

// Depends on the mouse types being consecutive in the enumeration. It takes a plain number so that
// a value read from a record can be tested without first being held in the enum.
bool IsMouseInputType(int32_t type) {
  return type >= PP_INPUTEVENT_TYPE_MOUSEDOWN &&
         type <= PP_INPUTEVENT_TYPE_MOUSELEAVE;
}

bool IsKeyInputType(int32_t type) {
  return type >= PP_INPUTEVENT_TYPE_RAWKEYDOWN &&
         type <= PP_INPUTEVENT_TYPE_KEYUP;
}

// Walks the text one UTF-8 sequence at a time. The limit counts bytes, not characters, so "ab"
// passes as two one-byte sequences.
bool IsInputText(const char* text, uint32_t length) {
  if (text == nullptr || length == 0 || length > kMaxInputTextBytes) {
    return false;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  uint32_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    const uint32_t count = SequenceLength(lead);
    // A NUL has a sequence length of 1 and so needs its own test. Comparing with the bytes left
    // must come before the continuation loop, which would otherwise read past the end: a lone C3
    // needs two bytes but has one.
    if (lead == 0 || count == 0 || count > length - i) return false;
    for (uint32_t k = 1; k < count; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    if (count >= 3) {
      // The loop above has already shown that this byte lies in 80 to BF, so a single bound for
      // each special lead is enough.
      const unsigned char second = bytes[i + 1];
      // No overlong forms, no surrogates, nothing above U+10FFFF.
      if (lead == 0xE0 && second < 0xA0) return false;
      // ED A0 80 would be U+D800, the first surrogate.
      if (lead == 0xED && second > 0x9F) return false;
      if (lead == 0xF0 && second < 0x90) return false;
      // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would go beyond it.
      if (lead == 0xF4 && second > 0x8F) return false;
    }
    i += count;
  }
  return true;
}

// Reports the first fault in a fixed order: type, time stamp, modifiers, then the payload. It
// ignores bytes outside the type's fields; only DecodeInputEvent looks at those.
InputEventFault CheckInputEvent(const PP_InputEvent& event) {
  const int32_t type = static_cast<int32_t>(event.type);
  if (type < PP_INPUTEVENT_TYPE_MOUSEDOWN || type > PP_INPUTEVENT_TYPE_CHAR) {
    return InputEventFault::kType;
  }
  // The finite test is needed besides the sign test because NaN < 0 is false.
  if (!std::isfinite(event.time_stamp) || event.time_stamp < 0) {
    return InputEventFault::kTimeStamp;
  }
  // The modifier is the first field of every payload.
  if ((event.u.key.modifier & ~kKnownInputModifiers) != 0) {
    return InputEventFault::kModifiers;
  }
  if (IsMouseInputType(type)) {
    const PP_InputEvent_Mouse& mouse = event.u.mouse;
    const bool press = type == PP_INPUTEVENT_TYPE_MOUSEDOWN ||
                       type == PP_INPUTEVENT_TYPE_MOUSEUP;
    // A press or release must name a real button, while move, enter and leave events may carry the
    // "none" value, -1.
    const int32_t lowest = press ? PP_INPUTEVENT_MOUSEBUTTON_LEFT
                                 : PP_INPUTEVENT_MOUSEBUTTON_NONE;
    if (mouse.button < lowest ||
        mouse.button > PP_INPUTEVENT_MOUSEBUTTON_RIGHT) {
      return InputEventFault::kButton;
    }
    if (!Within(mouse.x, kMaxInputCoordinate) ||
        !Within(mouse.y, kMaxInputCoordinate)) {
      return InputEventFault::kCoordinate;
    }
    if (mouse.click_count < 0 || mouse.click_count > kMaxClickCount) {
      return InputEventFault::kClickCount;
    }
    return InputEventFault::kNone;
  }
  if (type == PP_INPUTEVENT_TYPE_MOUSEWHEEL) {
    const PP_InputEvent_Wheel& wheel = event.u.wheel;
    if (!Within(wheel.delta_x, kMaxWheelDelta) ||
        !Within(wheel.delta_y, kMaxWheelDelta) ||
        !Within(wheel.wheel_ticks_x, kMaxWheelTicks) ||
        !Within(wheel.wheel_ticks_y, kMaxWheelTicks) ||
        (wheel.scroll_by_page != PP_FALSE && wheel.scroll_by_page != PP_TRUE)) {
      return InputEventFault::kWheel;
    }
    return InputEventFault::kNone;
  }
  if (IsKeyInputType(type)) {
    // The code is unsigned, so only the upper bound needs a test; 0 passes.
    return event.u.key.key_code > kMaxKeyCode ? InputEventFault::kKeyCode
                                              : InputEventFault::kNone;
  }
  const char* text = event.u.character.text;
  // The search stops after five bytes even when there is no NUL. A NUL at index 0 gives length 0,
  // which IsInputText refuses.
  const void* nul = std::memchr(text, '\0', kMaxInputTextBytes + 1);
  if (nul == nullptr ||
      !IsInputText(text, static_cast<uint32_t>(static_cast<const char*>(nul) -
                                               text))) {
    return InputEventFault::kText;
  }
  return InputEventFault::kNone;
}

void EncodeInputEvent(const PP_InputEvent& event, char* bytes) {
  // Clearing first makes the gap at 4 to 7 and everything after the payload zero. Without it, old
  // buffer contents would end up in the record and the decoder would refuse it.
  std::memset(bytes, 0, kInputEventSize);
  const int32_t type = static_cast<int32_t>(event.type);
  StoreLE32(bytes, static_cast<uint32_t>(type));
  uint64_t time_bits;
  std::memcpy(&time_bits, &event.time_stamp, sizeof(time_bits));
  StoreLE64(bytes + 8, time_bits);
  StoreLE32(bytes + 16, event.u.key.modifier);
  if (IsMouseInputType(type)) {
    const PP_InputEvent_Mouse& mouse = event.u.mouse;
    StoreLE32(bytes + 20, static_cast<uint32_t>(mouse.button));
    StoreLE32(bytes + 24, FloatBits(mouse.x));
    StoreLE32(bytes + 28, FloatBits(mouse.y));
    StoreLE32(bytes + 32, static_cast<uint32_t>(mouse.click_count));
  } else if (type == PP_INPUTEVENT_TYPE_MOUSEWHEEL) {
    const PP_InputEvent_Wheel& wheel = event.u.wheel;
    StoreLE32(bytes + 20, FloatBits(wheel.delta_x));
    StoreLE32(bytes + 24, FloatBits(wheel.delta_y));
    StoreLE32(bytes + 28, FloatBits(wheel.wheel_ticks_x));
    StoreLE32(bytes + 32, FloatBits(wheel.wheel_ticks_y));
    StoreLE32(bytes + 36, static_cast<uint32_t>(wheel.scroll_by_page));
  } else if (IsKeyInputType(type)) {
    StoreLE32(bytes + 20, event.u.key.key_code);
  } else {
    // Up to the first NUL; the rest of the text field stays zero.
    const char* text = event.u.character.text;
    // The index is tested before the byte is read, so even text without a NUL is not read past its
    // fifth byte.
    for (uint32_t i = 0; i <= kMaxInputTextBytes && text[i] != '\0'; ++i) {
      bytes[20 + i] = text[i];
    }
  }
}

// Checks size, type and unused bytes before the field values, so a record with both a stray byte
// and a bad time stamp reports kUnusedBytes.
InputEventFault DecodeInputEvent(const char* bytes, uint32_t size,
                                 PP_InputEvent* event) {
  // After this test each fixed offset below lies within the input. The event is left untouched on
  // this path.
  if (bytes == nullptr || size != kInputEventSize) {
    return InputEventFault::kSize;
  }
  std::memset(event, 0, sizeof(*event));
  const int32_t type = static_cast<int32_t>(LoadLE32(bytes));
  if (type < PP_INPUTEVENT_TYPE_MOUSEDOWN || type > PP_INPUTEVENT_TYPE_CHAR) {
    return InputEventFault::kType;
  }
  event->type = static_cast<PP_InputEvent_Type>(type);
  if (LoadLE32(bytes + 4) != 0) return InputEventFault::kUnusedBytes;
  const uint64_t time_bits = LoadLE64(bytes + 8);
  std::memcpy(&event->time_stamp, &time_bits, sizeof(time_bits));
  // For a mouse record this scans bytes 36 to 79, for a key record 24 to 79.
  for (uint32_t i = PayloadEnd(type); i < kInputEventSize; ++i) {
    if (bytes[i] != 0) return InputEventFault::kUnusedBytes;
  }
  event->u.key.modifier = LoadLE32(bytes + 16);
  if (IsMouseInputType(type)) {
    PP_InputEvent_Mouse& mouse = event->u.mouse;
    mouse.button = static_cast<int32_t>(LoadLE32(bytes + 20));
    mouse.x = BitsFloat(LoadLE32(bytes + 24));
    mouse.y = BitsFloat(LoadLE32(bytes + 28));
    mouse.click_count = static_cast<int32_t>(LoadLE32(bytes + 32));
  } else if (type == PP_INPUTEVENT_TYPE_MOUSEWHEEL) {
    PP_InputEvent_Wheel& wheel = event->u.wheel;
    wheel.delta_x = BitsFloat(LoadLE32(bytes + 20));
    wheel.delta_y = BitsFloat(LoadLE32(bytes + 24));
    wheel.wheel_ticks_x = BitsFloat(LoadLE32(bytes + 28));
    wheel.wheel_ticks_y = BitsFloat(LoadLE32(bytes + 32));
    // Read as a number first: an out-of-range value must not be held in
    // the enum.
    const uint32_t by_page = LoadLE32(bytes + 36);
    if (by_page > 1) return InputEventFault::kWheel;
    wheel.scroll_by_page = by_page != 0 ? PP_TRUE : PP_FALSE;
  } else if (IsKeyInputType(type)) {
    event->u.key.key_code = LoadLE32(bytes + 20);
  } else {
    std::memcpy(event->u.character.text, bytes + 20, kMaxInputTextBytes + 1);
    // After the text's NUL, only zeros.
    const char* text = event->u.character.text;
    const void* nul = std::memchr(text, '\0', kMaxInputTextBytes + 1);
    // Text with no NUL skips this scan and is refused as kText by CheckInputEvent.
    if (nul != nullptr) {
      for (const char* c = static_cast<const char*>(nul);
           c < text + kMaxInputTextBytes + 1; ++c) {
        if (*c != 0) return InputEventFault::kUnusedBytes;
      }
    }
  }
  return CheckInputEvent(*event);
}

}  // namespace ppapi_wire

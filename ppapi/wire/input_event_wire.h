// The wire form of an input event: the 80 bytes of a PP_InputEvent exactly as
// the module's struct lays them out (the same in both flavours, checked at
// compile time), every field little-endian, unused bytes zero:
//
//   0  int32  type (PP_InputEvent_Type, 0..9)
//   4  int32  zero
//   8  double time stamp, seconds (finite, not negative)
//   16        the payload of the type, zero after it up to byte 80:
//     key (rawkeydown, keydown, keyup)
//        16 uint32 modifier   20 uint32 key code
//     character (char)
//        16 uint32 modifier   20 char[5] UTF-8 text, NUL-terminated
//     mouse (mousedown, mouseup, mousemove, mouseenter, mouseleave)
//        16 uint32 modifier   20 int32 button   24 float x   28 float y
//        32 int32 click count
//     wheel (mousewheel)
//        16 uint32 modifier   20 float delta x  24 float delta y
//        28 float ticks x     32 float ticks y  36 int32 scroll by page (0/1)
//
// The limits below are the one list both the host (which builds records from
// what a page sends) and the checker use. Nothing here allocates.
#ifndef PPAPI_WIRE_INPUT_EVENT_WIRE_H_
#define PPAPI_WIRE_INPUT_EVENT_WIRE_H_

#include <cstdint>

#include "ppapi/c/pp_input_event.h"

namespace ppapi_wire {

constexpr uint32_t kInputEventSize = 80;
constexpr uint32_t kInputPayloadOffset = 16;

// Every modifier bit PP_InputEvent_Modifier names.
constexpr uint32_t kKnownInputModifiers = 0x1FF;
// Mouse coordinates, in view pixels; a view is at most 16384 on a side, and
// a pointer held down may leave it.
constexpr float kMaxInputCoordinate = 1048576.0f;
constexpr float kMaxWheelDelta = 1000000.0f;
constexpr float kMaxWheelTicks = 10000.0f;
constexpr int32_t kMaxClickCount = 1000;
// The page's key codes are below 256.
constexpr uint32_t kMaxKeyCode = 255;
// A character event's text, without its NUL.
constexpr uint32_t kMaxInputTextBytes = 4;

enum class InputEventFault {
  kNone,
  kSize,         // not exactly kInputEventSize bytes
  kType,         // not one of the ten types
  kTimeStamp,    // not finite, or negative
  kModifiers,    // bits beyond kKnownInputModifiers
  kButton,       // not a button the type allows
  kCoordinate,   // not finite, or beyond kMaxInputCoordinate
  kClickCount,   // negative or above kMaxClickCount
  kWheel,        // a delta or tick count not finite or out of range, or a
                 // scroll-by-page flag other than 0 or 1
  kKeyCode,      // above kMaxKeyCode
  kText,         // empty, too long, not NUL-terminated, not valid UTF-8
  kUnusedBytes,  // a byte outside the type's fields is not zero
};

// A short phrase for |fault|, e.g. "an unknown event type".
const char* DescribeInputEventFault(InputEventFault fault);

// Whether |type| is a mouse (down, up, move, enter, leave), wheel, key
// (raw down, down, up) or character type.
bool IsMouseInputType(int32_t type);
bool IsKeyInputType(int32_t type);

// Whether |length| bytes at |text| are a character event's text: 1 to
// kMaxInputTextBytes bytes of valid UTF-8 (shortest forms, no surrogates,
// at most U+10FFFF) without NUL.
bool IsInputText(const char* text, uint32_t length);

// Checks the fields of |event| that its type uses.
InputEventFault CheckInputEvent(const PP_InputEvent& event);

// Writes the record of |event| (the fields its type uses; zero elsewhere)
// at |bytes|, kInputEventSize bytes. The caller checks |event| first.
void EncodeInputEvent(const PP_InputEvent& event, char* bytes);

// Reads a record of exactly kInputEventSize bytes into |event| and checks
// it, unused bytes included. On a fault |event| is unspecified.
InputEventFault DecodeInputEvent(const char* bytes, uint32_t size,
                                 PP_InputEvent* event);

}  // namespace ppapi_wire

#endif  // PPAPI_WIRE_INPUT_EVENT_WIRE_H_

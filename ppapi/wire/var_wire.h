// The wire form of script values: one encoded var ("element") and the
// 16-byte ObjectRef, as pure encoding and decoding over byte buffers.
//
// Element layout (all integers little-endian, every element a multiple of 8
// bytes and starting with its 32-bit type word):
//   undefined (0), null (1)  8 bytes: type, zero
//   bool (2)                 8 bytes: type, byte 4 = 1 for true, 5-7 zero
//   int32 (3)                8 bytes: type, the value
//   double (4)              16 bytes: type, zero, the IEEE-754 double
//   string (5)     8 + L rounded up to 8: type, L, the L bytes, zero bytes
//   object (6)              24 bytes: type, zero, ObjectRef (id, then pid)
// An array of N vars is N elements back to back; the count travels apart.
//
// Nothing here allocates or keeps state; strings are referred to, not copied.
// Both the module (both flavours) and the host use this code, so decoding
// treats every byte as hostile: lengths and counts are checked against the
// bytes actually present before anything is read.
#ifndef PPAPI_WIRE_VAR_WIRE_H_
#define PPAPI_WIRE_VAR_WIRE_H_

#include <cstdint>

#include "ppapi/c/object_ref.h"

namespace ppapi_wire {

// The type words of the elements (the same numbers as PP_VarType).
constexpr uint32_t kWireUndefined = 0;
constexpr uint32_t kWireNull = 1;
constexpr uint32_t kWireBool = 2;
constexpr uint32_t kWireInt32 = 3;
constexpr uint32_t kWireDouble = 4;
constexpr uint32_t kWireString = 5;
constexpr uint32_t kWireObject = 6;
constexpr uint32_t kWireMaxType = 6;

// Bytes of an ObjectRef on the wire.
constexpr uint32_t kObjectRefSize = 16;
// The longest string an element can declare (its size must fit 32 bits).
constexpr uint32_t kWireMaxStringLength = 0xFFFFFFF8u;
// Every element is at least this long.
constexpr uint32_t kWireMinElementSize = 8;
// The size limit of one encoded var array, and the capacity in which a var
// is received.
constexpr uint32_t kWireVarBufferSize = 65536;

// One var as plain values. Only the fields of |type| are meaningful.
struct WireVar {
  uint32_t type;
  // kWireBool. Encoding writes true exactly when this is 1; decoding stores
  // byte 4 of the element (zero-extended), so any non-zero value means true.
  uint32_t as_bool;
  int32_t as_int;    // kWireInt32
  double as_double;  // kWireDouble
  // kWireString: |string_length| bytes at |string_bytes| (any byte values).
  // Not owned: when encoding they are the caller's; after decoding they
  // point into the decoded buffer and live as long as it does.
  const char* string_bytes;
  uint32_t string_length;
  ObjectRef object;  // kWireObject
};

// Convenience constructors.
WireVar WireUndefinedVar();
WireVar WireNullVar();
WireVar WireBoolVar(bool value);
WireVar WireInt32Var(int32_t value);
WireVar WireDoubleVar(double value);
WireVar WireStringVar(const char* bytes, uint32_t length);
WireVar WireObjectVar(uint64_t object_id, int64_t pid);

// The encoded size of an element of |type| (|string_length| is used for
// strings only). False for an unknown type or a string longer than
// kWireMaxStringLength.
bool WireElementSize(uint32_t type, uint32_t string_length, uint32_t* size);

// The total encoded size of |count| vars. False for an unknown type, a string
// too long, or a total that does not fit 32 bits.
bool WireVarsSize(const WireVar* vars, uint32_t count, uint32_t* total);

// Encodes one element at |buffer| (|capacity| bytes available). On success
// *size is the element's size. False, with nothing written, for an unknown
// type, a string too long (or with no bytes), an element that does not fit,
// or no buffer.
bool EncodeWireVar(const WireVar& var, char* buffer, uint32_t capacity,
                   uint32_t* size);

// Encodes |count| elements back to back. On success *size is the total.
// False as above; elements written before the failing one stay.
bool EncodeWireVars(const WireVar* vars, uint32_t count, char* buffer,
                    uint32_t capacity, uint32_t* size);

// Decodes the element at the start of |bytes| (|remaining| bytes present).
// On success *out holds it and *size is the element's size. False when fewer
// than 8 bytes remain, the type word is unknown (*out untouched), a string
// declares more than kWireMaxStringLength bytes, or the element runs past
// |remaining|.
bool DecodeWireVar(const char* bytes, uint32_t remaining, WireVar* out,
                   uint32_t* size);

// Decodes |count| elements into |out| (room for |count|). Count 0 succeeds
// without reading. Otherwise |bytes| must be non-null, |size| at least 8,
// and every element must lie inside |size|; bytes after the last element
// are ignored. On failure the elements of |out| are unspecified.
bool DecodeWireVars(const char* bytes, uint32_t size, uint32_t count,
                    WireVar* out);

// Writes the 16 bytes of |ref| (object_id, then pid) at |bytes|.
void EncodeObjectRef(const ObjectRef& ref, char* bytes);
// Reads an ObjectRef from an array that must be exactly 16 bytes long.
bool DecodeObjectRef(const char* bytes, uint32_t size, ObjectRef* ref);

}  // namespace ppapi_wire

#endif  // PPAPI_WIRE_VAR_WIRE_H_

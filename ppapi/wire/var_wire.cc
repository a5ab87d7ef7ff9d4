// Encoding and decoding of single vars and ObjectRefs over plain bytes.
#include "ppapi/wire/var_wire.h"

#include <cstring>

#include "ppapi/wire/little_endian.h"

namespace ppapi_wire {
namespace {

// Clears the whole struct, so fields that do not belong to the type hold zero instead of
// leftovers. The constructors and DecodeWireVar start from it and set just the fields of their
// type.
WireVar BlankVar(uint32_t type) {
  WireVar var;
  std::memset(&var, 0, sizeof(var));
  var.type = type;
  return var;
}

}  // namespace

WireVar WireUndefinedVar() { return BlankVar(kWireUndefined); }

WireVar WireNullVar() { return BlankVar(kWireNull); }

WireVar WireBoolVar(bool value) {
  WireVar var = BlankVar(kWireBool);
  var.as_bool = value ? 1 : 0;
  return var;
}

WireVar WireInt32Var(int32_t value) {
  WireVar var = BlankVar(kWireInt32);
  var.as_int = value;
  return var;
}

WireVar WireDoubleVar(double value) {
  WireVar var = BlankVar(kWireDouble);
  var.as_double = value;
  return var;
}

WireVar WireStringVar(const char* bytes, uint32_t length) {
  WireVar var = BlankVar(kWireString);
  var.string_bytes = bytes;
  var.string_length = length;
  return var;
}

WireVar WireObjectVar(uint64_t object_id, int64_t pid) {
  WireVar var = BlankVar(kWireObject);
  var.object.object_id = object_id;
  var.object.pid = pid;
  return var;
}

bool WireElementSize(uint32_t type, uint32_t string_length, uint32_t* size) {
  switch (type) {
    case kWireUndefined:
    case kWireNull:
    case kWireBool:
    case kWireInt32:
      *size = 8;
      return true;
    case kWireDouble:
      *size = 16;
      return true;
    case kWireString:
      if (string_length > kWireMaxStringLength) return false;
      // At most 0xFFFFFFF8 rounded up plus 8: computed in 64 bits, then
      // checked, so a long string cannot wrap to a small size.
      {
        // Adding 7 and clearing the low three bits rounds up to a multiple of 8: "abc" gives 8 + 8
        // = 16, an empty string 8 + 0 = 8.
        uint64_t total = 8 + ((uint64_t{string_length} + 7) & ~uint64_t{7});
        // Lengths from 0xFFFFFFF1 to 0xFFFFFFF8 pass the limit above but round to 0xFFFFFFF8,
        // which with the 8 header bytes makes 2^32, so they are refused here.
        if (total > 0xFFFFFFFFu) return false;
        *size = static_cast<uint32_t>(total);
      }
      return true;
    case kWireObject:
      *size = 8 + kObjectRefSize;
      return true;
    default:
      return false;
  }
}

bool WireVarsSize(const WireVar* vars, uint32_t count, uint32_t* total) {
  if (vars == nullptr && count != 0) return false;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    if (!WireElementSize(vars[i].type, vars[i].string_length, &size)) {
      return false;
    }
    sum += size;
    // Checked on every turn, so sum is below 2^32 before each addition and the 64-bit total cannot
    // overflow.
    if (sum > 0xFFFFFFFFu) return false;
  }
  *total = static_cast<uint32_t>(sum);
  return true;
}

bool EncodeWireVar(const WireVar& var, char* buffer, uint32_t capacity,
                   uint32_t* size) {
  uint32_t element_size = 0;
  // All refusals come before the first store, so a failed call leaves the buffer alone.
  // WireElementSize has to run before the capacity test, which uses the size it fills in.
  if (buffer == nullptr ||
      !WireElementSize(var.type, var.string_length, &element_size) ||
      element_size > capacity ||
      (var.type == kWireString && var.string_length > 0 &&
       var.string_bytes == nullptr)) {
    return false;
  }
  // The second word is zeroed for all types first; undefined, null, double and object leave it so,
  // and bool then sets just its first byte.
  StoreLE32(buffer + 4, 0);
  StoreLE32(buffer, var.type);
  switch (var.type) {
    case kWireBool:
      buffer[4] = var.as_bool == 1 ? 1 : 0;
      break;
    case kWireInt32:
      StoreLE32(buffer + 4, static_cast<uint32_t>(var.as_int));
      break;
    case kWireDouble: {
      uint64_t bits;
      std::memcpy(&bits, &var.as_double, sizeof(bits));
      StoreLE64(buffer + 8, bits);
      break;
    }
    case kWireString:
      StoreLE32(buffer + 4, var.string_length);
      // An empty string may come with a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (var.string_length > 0) {
        std::memcpy(buffer + 8, var.string_bytes, var.string_length);
      }
      // Zeroes the padding so old buffer contents do not leave with the element. For "abc" that is
      // 16 - 8 - 3 = 5 bytes.
      std::memset(buffer + 8 + var.string_length, 0,
                  element_size - 8 - var.string_length);
      break;
    case kWireObject:
      EncodeObjectRef(var.object, buffer + 8);
      break;
    default:  // undefined and null carry nothing more
      break;
  }
  *size = element_size;
  return true;
}

bool EncodeWireVars(const WireVar* vars, uint32_t count, char* buffer,
                    uint32_t capacity, uint32_t* size) {
  if (vars == nullptr && count != 0) return false;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t element_size = 0;
    // EncodeWireVar refuses an element larger than the room left, so offset stays within capacity
    // and the subtraction cannot wrap.
    if (!EncodeWireVar(vars[i], buffer + offset, capacity - offset,
                       &element_size)) {
      return false;
    }
    offset += element_size;
  }
  *size = offset;
  return true;
}

bool DecodeWireVar(const char* bytes, uint32_t remaining, WireVar* out,
                   uint32_t* size) {
  if (bytes == nullptr || remaining < kWireMinElementSize) return false;
  const uint32_t type = LoadLE32(bytes);
  const uint32_t word = LoadLE32(bytes + 4);
  uint32_t element_size = 0;
  // The second word goes in as a length for all types, but matters for strings alone. Comparing
  // the size with remaining must precede the payload reads below.
  if (!WireElementSize(type, word, &element_size) || element_size > remaining) {
    return false;
  }
  WireVar var = BlankVar(type);
  switch (type) {
    case kWireBool:
      var.as_bool = static_cast<unsigned char>(bytes[4]);
      break;
    case kWireInt32:
      var.as_int = static_cast<int32_t>(word);
      break;
    case kWireDouble: {
      const uint64_t bits = LoadLE64(bytes + 8);
      std::memcpy(&var.as_double, &bits, sizeof(bits));
      break;
    }
    case kWireString:
      var.string_bytes = bytes + 8;
      var.string_length = word;
      break;
    case kWireObject:
      var.object.object_id = LoadLE64(bytes + 8);
      var.object.pid = static_cast<int64_t>(LoadLE64(bytes + 16));
      break;
    default:
      break;
  }
  *out = var;
  *size = element_size;
  return true;
}

bool DecodeWireVars(const char* bytes, uint32_t size, uint32_t count,
                    WireVar* out) {
  if (count == 0) return true;
  if (bytes == nullptr || out == nullptr || size < kWireMinElementSize) {
    return false;
  }
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t element_size = 0;
    // When the bytes run out, size - offset is 0 and DecodeWireVar refuses it. A count larger than
    // the input can supply therefore ends in failure, not in reading on.
    if (!DecodeWireVar(bytes + offset, size - offset, &out[i], &element_size)) {
      return false;
    }
    offset += element_size;
  }
  return true;
}

void EncodeObjectRef(const ObjectRef& ref, char* bytes) {
  StoreLE64(bytes, ref.object_id);
  StoreLE64(bytes + 8, static_cast<uint64_t>(ref.pid));
}

bool DecodeObjectRef(const char* bytes, uint32_t size, ObjectRef* ref) {
  // The length must match exactly; unlike DecodeWireVars, this refuses trailing bytes.
  if (bytes == nullptr || size != kObjectRefSize) return false;
  ref->object_id = LoadLE64(bytes);
  ref->pid = static_cast<int64_t>(LoadLE64(bytes + 8));
  return true;
}

}  // namespace ppapi_wire

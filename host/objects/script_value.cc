// Host-side script values and their strict wire decoding.
#include "host/objects/script_value.h"

#include <cstdio>
#include <cstring>

#include "ppapi/wire/little_endian.h"
#include "ppapi/wire/var_wire.h"

namespace vesk_host {

namespace {

using ppapi_wire::WireVar;

// Converts script values to and from the wire form of vars, and supplies their factories,
// comparison and message text. EncodeScriptValues appends one element at a time through
// AppendScriptValue, which turns the value into a wire var with ToWire and lets the codec write
// it. DecodeScriptValues walks a byte range element by element, and DecodeOne adds checks that the
// codec does not make. Both directions signal failure by returning false; decoding also fills in a
// message.
WireVar ToWire(const ScriptValue& value) {
  switch (value.type) {
    case ScriptValue::Type::kUndefined:
      return ppapi_wire::WireUndefinedVar();
    case ScriptValue::Type::kNull:
      return ppapi_wire::WireNullVar();
    case ScriptValue::Type::kBool:
      return ppapi_wire::WireBoolVar(value.bool_value);
    case ScriptValue::Type::kInt32:
      return ppapi_wire::WireInt32Var(value.int_value);
    case ScriptValue::Type::kDouble:
      return ppapi_wire::WireDoubleVar(value.double_value);
    case ScriptValue::Type::kString:
      return ppapi_wire::WireStringVar(
          value.string_value.data(),
          static_cast<uint32_t>(value.string_value.size()));
    case ScriptValue::Type::kObject:
      return ppapi_wire::WireObjectVar(value.object.object_id,
                                       value.object.pid);
  }
  return ppapi_wire::WireUndefinedVar();
}

// A count of zero yields true, so a string element with no pad after its text passes.
bool AllZero(const char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Decodes the element at |bytes| and checks the bytes the codec itself
// does not look at: padding words and the pad after a string are zero, a
// bool byte is 0 or 1.
bool DecodeOne(const char* bytes, uint32_t remaining, ScriptValue* value,
               uint32_t* size, std::string* error) {
  WireVar var;
  if (!ppapi_wire::DecodeWireVar(bytes, remaining, &var, size)) {
    // The type word is loaded only once a minimum-size element is known to be there. After that,
    // the message separates an unknown type from a known one that is cut short.
    if (remaining < ppapi_wire::kWireMinElementSize) {
      *error = "a var of " + std::to_string(remaining) + " bytes";
    } else {
      uint32_t type = ppapi_wire::LoadLE32(bytes);
      *error = type > ppapi_wire::kWireMaxType
                   ? "a var of unknown type " + std::to_string(type)
                   : "a var of type " + std::to_string(type) +
                         " running past its " + std::to_string(remaining) +
                         " bytes";
    }
    return false;
  }
  bool padding_clean = true;
  // Filled aside and moved out only after the last check, so a rejected var leaves the caller's
  // value unchanged.
  ScriptValue decoded;
  switch (var.type) {
    case ppapi_wire::kWireUndefined:
      padding_clean = AllZero(bytes + 4, 4);
      break;
    case ppapi_wire::kWireNull:
      decoded.type = ScriptValue::Type::kNull;
      padding_clean = AllZero(bytes + 4, 4);
      break;
    case ppapi_wire::kWireBool:
      decoded.type = ScriptValue::Type::kBool;
      // The value is the byte at offset 4, which leaves bytes 5 to 7 as padding.
      padding_clean = AllZero(bytes + 5, 3);
      if (var.as_bool > 1) {
        *error =
            "a bool var whose value byte is " + std::to_string(var.as_bool);
        return false;
      }
      decoded.bool_value = var.as_bool == 1;
      break;
    // No padding is checked here, so padding_clean keeps its initial true.
    case ppapi_wire::kWireInt32:
      decoded.type = ScriptValue::Type::kInt32;
      decoded.int_value = var.as_int;
      break;
    case ppapi_wire::kWireDouble:
      decoded.type = ScriptValue::Type::kDouble;
      decoded.double_value = var.as_double;
      padding_clean = AllZero(bytes + 4, 4);
      break;
    case ppapi_wire::kWireString:
      decoded.type = ScriptValue::Type::kString;
      decoded.string_value.assign(var.string_bytes, var.string_length);
      // The text starts at offset 8, and whatever follows it up to *size is pad. With a length of
      // 5 in a 16-byte element, bytes 13 to 15 must be zero.
      padding_clean =
          AllZero(bytes + 8 + var.string_length, *size - 8 - var.string_length);
      break;
    case ppapi_wire::kWireObject:
      decoded.type = ScriptValue::Type::kObject;
      decoded.object = var.object;
      padding_clean = AllZero(bytes + 4, 4);
      break;
    default:
      *error = "a var of unknown type " + std::to_string(var.type);
      return false;
  }
  if (!padding_clean) {
    *error = "a var with nonzero padding";
    return false;
  }
  *value = std::move(decoded);
  return true;
}

}  // namespace

ScriptValue ScriptValue::Null() {
  ScriptValue value;
  value.type = Type::kNull;
  return value;
}

ScriptValue ScriptValue::Bool(bool flag) {
  ScriptValue value;
  value.type = Type::kBool;
  value.bool_value = flag;
  return value;
}

ScriptValue ScriptValue::Int32(int32_t number) {
  ScriptValue value;
  value.type = Type::kInt32;
  value.int_value = number;
  return value;
}

ScriptValue ScriptValue::Double(double number) {
  ScriptValue value;
  value.type = Type::kDouble;
  value.double_value = number;
  return value;
}

ScriptValue ScriptValue::String(std::string text) {
  ScriptValue value;
  value.type = Type::kString;
  value.string_value = std::move(text);
  return value;
}

ScriptValue ScriptValue::Object(ObjectRef object) {
  ScriptValue value;
  value.type = Type::kObject;
  value.object = object;
  return value;
}

// Only the two number types convert: a bool true and the string "5" both give 0.0.
double ScriptValue::AsNumber() const {
  if (type == Type::kInt32) return int_value;
  if (type == Type::kDouble) return double_value;
  return 0.0;
}

std::string ScriptValue::Describe() const {
  char text[64];
  switch (type) {
    case Type::kUndefined:
      return "undefined";
    case Type::kNull:
      return "null";
    case Type::kBool:
      return bool_value ? "true" : "false";
    case Type::kInt32:
      return std::to_string(int_value);
    case Type::kDouble:
      snprintf(text, sizeof(text), "%g", double_value);
      return text;
    case Type::kString: {
      // Long or binary strings are cut and escaped for messages.
      std::string shown = "\"";
      // The limit counts bytes of the value, not of the output. A 61-byte string shows its first
      // 60 and then "...", and each escaped byte takes four characters, so the text can grow to
      // about 240.
      for (size_t i = 0; i < string_value.size() && i < 60; ++i) {
        // Without the unsigned cast, a byte such as 0xFF could be sign-extended and print as more
        // than two hex digits. Quotes and backslashes are escaped as well, so a quote inside the
        // text cannot be taken for the closing one.
        unsigned char c = static_cast<unsigned char>(string_value[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
          shown.push_back(static_cast<char>(c));
        } else {
          snprintf(text, sizeof(text), "\\x%02x", c);
          shown += text;
        }
      }
      if (string_value.size() > 60) shown += "...";
      return shown + "\"";
    }
    case Type::kObject:
      snprintf(text, sizeof(text), "object(%llu@%lld)",
               static_cast<unsigned long long>(object.object_id),
               static_cast<long long>(object.pid));
      return text;
  }
  return "?";
}

bool ScriptValue::operator==(const ScriptValue& other) const {
  // Types are not converted for comparison: Int32(1) and Double(1.0) are different values.
  if (type != other.type) return false;
  switch (type) {
    case Type::kUndefined:
    case Type::kNull:
      return true;
    case Type::kBool:
      return bool_value == other.bool_value;
    case Type::kInt32:
      return int_value == other.int_value;
    case Type::kDouble:
      // Bit for bit, so that NaN equals itself and 0.0 differs from -0.0.
      return std::memcmp(&double_value, &other.double_value, sizeof(double)) ==
             0;
    case Type::kString:
      return string_value == other.string_value;
    case Type::kObject:
      return object.object_id == other.object.object_id &&
             object.pid == other.object.pid;
  }
  return false;
}

// Adds one element after what *bytes already holds; on failure the earlier content is left at its
// old length.
bool AppendScriptValue(const ScriptValue& value, std::string* bytes) {
  WireVar var = ToWire(value);
  uint32_t size = 0;
  // The full length is tested because ToWire narrows it to 32 bits. With a 64-bit size_t, a string
  // of 2^32 + 3 bytes would otherwise be announced as 3 bytes long.
  if (value.string_value.size() > ppapi_wire::kWireMaxStringLength ||
      !ppapi_wire::WireElementSize(var.type, var.string_length, &size)) {
    return false;
  }
  size_t offset = bytes->size();
  bytes->resize(offset + size);
  uint32_t written = 0;
  // The address is taken after the resize, since growing the string may move its buffer.
  if (!ppapi_wire::EncodeWireVar(var, &(*bytes)[offset], size, &written)) {
    bytes->resize(offset);
    return false;
  }
  return true;
}

// All or nothing: a failure leaves *bytes empty, never a partial list. An empty list succeeds with
// no bytes, even when the limit is 0.
bool EncodeScriptValues(const std::vector<ScriptValue>& values, uint32_t limit,
                        std::string* bytes) {
  bytes->clear();
  for (const ScriptValue& value : values) {
    // The total is compared after each append, and reaching the limit exactly is allowed. Elements
    // of 8 and 16 bytes fit a limit of 24 but fail with 20.
    if (!AppendScriptValue(value, bytes) || bytes->size() > limit) {
      bytes->clear();
      return false;
    }
  }
  return true;
}

// Decoding as a list of one also rejects bytes left over after the var. *value is assigned only on
// success.
bool DecodeScriptValue(const char* bytes, uint32_t size, ScriptValue* value,
                       std::string* error) {
  std::vector<ScriptValue> values;
  if (!DecodeScriptValues(bytes, size, 1, &values, error)) return false;
  *value = std::move(values[0]);
  return true;
}

bool DecodeScriptValues(const char* bytes, uint32_t size, uint32_t count,
                        std::vector<ScriptValue>* values, std::string* error) {
  values->clear();
  // Dividing the size avoids the 32-bit overflow that multiplying a huge count could cause. It
  // also bounds the reserve below by the bytes really present, not by what the sender announces.
  if (count > size / ppapi_wire::kWireMinElementSize) {
    *error = std::to_string(count) + " vars announced in " +
             std::to_string(size) + " bytes";
    return false;
  }
  values->reserve(count);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue value;
    uint32_t element_size = 0;
    if (!DecodeOne(bytes + offset, size - offset, &value, &element_size,
                   error)) {
      // The index is zero-based and is left out for a single var, where it would say nothing.
      if (count > 1) *error += " at var " + std::to_string(i);
      return false;
    }
    values->push_back(std::move(value));
    offset += element_size;
  }
  // The elements must fill the range exactly. A count of 0 passes with 0 bytes but fails here with
  // 8. After a failure here or in the loop, *values may still hold the vars decoded so far, so
  // callers should go by the return value.
  if (offset != size) {
    *error = std::to_string(size - offset) + " bytes after the last var";
    return false;
  }
  return true;
}

}  // namespace vesk_host

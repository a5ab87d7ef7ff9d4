// Script values as the host holds them: an owned copy of one var (strings
// copied, objects as their ObjectRef), with its encoding into the var wire
// form and a strict decoding of what a module sends. Used by the host's calls
// on module objects and by the host's own window object.
#ifndef HOST_OBJECTS_SCRIPT_VALUE_H_
#define HOST_OBJECTS_SCRIPT_VALUE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ppapi/c/object_ref.h"

namespace vesk_host {

struct ScriptValue {
  enum class Type {
    kUndefined,
    kNull,
    kBool,
    kInt32,
    kDouble,
    kString,
    kObject
  };

  Type type = Type::kUndefined;
  bool bool_value = false;
  int32_t int_value = 0;
  double double_value = 0.0;
  std::string string_value;  // any bytes, zero bytes included
  ObjectRef object = {0, 0};

  static ScriptValue Undefined() { return ScriptValue(); }
  static ScriptValue Null();
  static ScriptValue Bool(bool value);
  static ScriptValue Int32(int32_t value);
  static ScriptValue Double(double value);
  static ScriptValue String(std::string value);
  static ScriptValue Object(ObjectRef object);

  bool is_undefined() const { return type == Type::kUndefined; }
  bool is_number() const {
    return type == Type::kInt32 || type == Type::kDouble;
  }
  // An int32 or double as a double; 0.0 for anything else.
  double AsNumber() const;
  // A short text for messages: undefined, null, true, 3, 2.5, "abc",
  // object(id@pid).
  std::string Describe() const;

  bool operator==(const ScriptValue& other) const;
  bool operator!=(const ScriptValue& other) const { return !(*this == other); }
};

// Appends the wire form of |value| to |bytes|. False (|bytes| unchanged)
// when the string is too long for an element.
bool AppendScriptValue(const ScriptValue& value, std::string* bytes);
// Encodes |values| back to back into |bytes| (replaced). False when one
// does not encode or the whole passes |limit| bytes.
bool EncodeScriptValues(const std::vector<ScriptValue>& values, uint32_t limit,
                        std::string* bytes);

// Decodes exactly one element that fills all |size| bytes. False with
// |error| set (one sentence) for anything else: no bytes, an unknown type,
// a bool byte other than 0 or 1, nonzero padding, a string running past the
// end, or trailing bytes.
bool DecodeScriptValue(const char* bytes, uint32_t size, ScriptValue* value,
                       std::string* error);
// Decodes exactly |count| elements that fill all |size| bytes, with the
// same checks. |count| must not exceed what |size| bytes can hold.
bool DecodeScriptValues(const char* bytes, uint32_t size, uint32_t count,
                        std::vector<ScriptValue>* values, std::string* error);

}  // namespace vesk_host

#endif  // HOST_OBJECTS_SCRIPT_VALUE_H_

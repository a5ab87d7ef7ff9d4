// The host's window object and its property rules.
#include "host/objects/window_object.h"

#include <unistd.h>

namespace vesk_host {

namespace {

// Keeps the window's properties in two maps: one filled by the constructor and refreshed by the
// host, the other written by the module through SetProperty. Reads try the host's map first, and
// SetProperty refuses names found there, so a name is in at most one of them. A failing operation
// stores a string built here in the caller's exception slot; success leaves the slot untouched, so
// the caller must pass one whose unset state it can recognise.
ScriptValue Error(const std::string& text) { return ScriptValue::String(text); }

}  // namespace

// These three keys are the whole read-only set, as later updates only replace values under them.
// The location entry holds a reference, not the address, and both sizes read as 0 until
// SetViewSize is called.
WindowObject::WindowObject() {
  read_only_["location"] = ScriptValue::Object(
      ObjectRef{kLocationObjectId, static_cast<int64_t>(getpid())});
  read_only_["innerWidth"] = ScriptValue::Int32(0);
  read_only_["innerHeight"] = ScriptValue::Int32(0);
}

// The reference stored under "location" stays the same when the address changes; only the text
// behind location_href() is replaced.
void WindowObject::SetLocation(const std::string& location) {
  location_href_ = location;
}

void WindowObject::SetViewSize(int32_t width, int32_t height) {
  read_only_["innerWidth"] = ScriptValue::Int32(width);
  read_only_["innerHeight"] = ScriptValue::Int32(height);
}

bool WindowObject::IsReadOnly(const std::string& name) const {
  return read_only_.count(name) != 0;
}

// A name that is not a string is simply absent here, whereas GetProperty reports it as an error.
bool WindowObject::HasProperty(const ScriptValue& name) const {
  if (name.type != ScriptValue::Type::kString) return false;
  return IsReadOnly(name.string_value) || added_.count(name.string_value);
}

bool WindowObject::HasMethod(const ScriptValue&) const { return false; }

ScriptValue WindowObject::GetProperty(const ScriptValue& name,
                                      ScriptValue* exception) const {
  if (name.type != ScriptValue::Type::kString) {
    *exception = Error("window property names are strings");
    return ScriptValue::Undefined();
  }
  auto found = read_only_.find(name.string_value);
  if (found != read_only_.end()) return found->second;
  found = added_.find(name.string_value);
  // Like a script engine, a missing property reads as undefined.
  return found != added_.end() ? found->second : ScriptValue::Undefined();
}

void WindowObject::SetProperty(const ScriptValue& name,
                               const ScriptValue& value,
                               ScriptValue* exception) {
  if (name.type != ScriptValue::Type::kString) {
    *exception = Error("window property names are strings");
    return;
  }
  const std::string& key = name.string_value;
  // Checked before the limits, so a read-only name gets this message whatever the value's size.
  if (IsReadOnly(key)) {
    *exception = Error("window." + key + " is read-only");
    return;
  }
  if (key.size() > kMaxNameBytes) {
    *exception = Error("window property name longer than " +
                       std::to_string(kMaxNameBytes) + " bytes");
    return;
  }
  // Only strings are measured, because the other value types have a fixed size. Exactly 4096 bytes
  // still pass.
  if (value.type == ScriptValue::Type::kString &&
      value.string_value.size() > kMaxStringValueBytes) {
    *exception = Error("window property value longer than " +
                       std::to_string(kMaxStringValueBytes) + " bytes");
    return;
  }
  // Existing names are handled before the count is checked, so a module that has used all 256
  // places can still change what it stored.
  auto found = added_.find(key);
  if (found != added_.end()) {
    found->second = value;
    return;
  }
  // With the size checks above, added names and string values stay within 256 * (256 + 4096) =
  // 1,114,112 bytes, not counting the map's own overhead.
  if (added_.size() >= kMaxAddedProperties) {
    *exception =
        Error("the window holds " + std::to_string(kMaxAddedProperties) +
              " added properties already");
    return;
  }
  added_.emplace(key, value);
}

void WindowObject::RemoveProperty(const ScriptValue& name,
                                  ScriptValue* exception) {
  if (name.type != ScriptValue::Type::kString) {
    *exception = Error("window property names are strings");
    return;
  }
  if (IsReadOnly(name.string_value)) {
    *exception = Error("window." + name.string_value + " cannot be removed");
    return;
  }
  // Removing a name that was never added is not an error; removing one that was frees a place
  // under the count limit.
  added_.erase(name.string_value);
}

ScriptValue WindowObject::Call(const ScriptValue& method,
                               const std::vector<ScriptValue>&,
                               ScriptValue* exception) {
  *exception =
      Error(method.type == ScriptValue::Type::kString
                ? "window." + method.string_value + " is not a function"
                : "window methods are named by strings");
  return ScriptValue::Undefined();
}

ScriptValue WindowObject::Construct(const std::vector<ScriptValue>&,
                                    ScriptValue* exception) {
  *exception = Error("window is not a constructor");
  return ScriptValue::Undefined();
}

// Both maps iterate in byte order of their keys, so the list starts innerHeight, innerWidth,
// location. No name appears twice, because the maps share none.
std::vector<ScriptValue> WindowObject::PropertyNames() const {
  std::vector<ScriptValue> names;
  for (const auto& entry : read_only_) {
    names.push_back(ScriptValue::String(entry.first));
  }
  for (const auto& entry : added_) {
    names.push_back(ScriptValue::String(entry.first));
  }
  return names;
}

}  // namespace vesk_host

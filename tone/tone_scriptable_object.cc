// ToneScriptableObject: names, argument checks and conversions.
#include "tone/tone_scriptable_object.h"

#include <iterator>
#include <string>

#include "tone/tone_instance.h"

namespace tone_pp {
namespace {

// Answers page script's property and method requests by name and passes the valid ones to the
// ToneInstance. Each request is first matched against the two name tables; unknown names go to the
// base class. For known names LiveInstance then checks that the instance still exists, and only
// after that is it used. Values and arguments are checked here, while clamping and playback are
// left to the instance.
const char* const kPropertyNames[] = {
    "frequency", "volume", "loaded", "status", "pageLocation", "settingsText"};
const char* const kMethodNames[] = {"load", "play", "stop"};

// Names that are not strings, such as array indexes, match nothing. The comparison is exact, so
// case matters.
bool IsOneOf(const pp::Var& name, const char* const* names, size_t count) {
  if (!name.IsString()) return false;
  const std::string text = name.AsString();
  for (size_t i = 0; i < count; ++i) {
    if (text == names[i]) return true;
  }
  return false;
}

bool IsProperty(const pp::Var& name) {
  return IsOneOf(name, kPropertyNames, std::size(kPropertyNames));
}

bool IsMethod(const pp::Var& name) {
  return IsOneOf(name, kMethodNames, std::size(kMethodNames));
}

}  // namespace

ToneScriptableObject::ToneScriptableObject(ToneInstance* instance)
    : instance_(instance) {}

ToneInstance* ToneScriptableObject::LiveInstance(pp::Var* exception) {
  // |instance_| may point to an instance that has been destroyed, so it is passed to IsLive before
  // anything is called through it.
  if (ToneInstance::IsLive(instance_)) return instance_;
  *exception = pp::Var("the tone module's instance has gone");
  return nullptr;
}

bool ToneScriptableObject::HasProperty(const pp::Var& name, pp::Var*) {
  return IsProperty(name);
}

bool ToneScriptableObject::HasMethod(const pp::Var& name, pp::Var*) {
  return IsMethod(name);
}

pp::Var ToneScriptableObject::GetProperty(const pp::Var& name,
                                          pp::Var* exception) {
  if (!IsProperty(name)) {
    return pp::deprecated::ScriptableObject::GetProperty(name, exception);
  }
  ToneInstance* instance = LiveInstance(exception);
  if (instance == nullptr) return pp::Var();
  const std::string text = name.AsString();
  if (text == "frequency") return pp::Var(instance->frequency_hz());
  if (text == "volume") return pp::Var(instance->volume());
  if (text == "loaded") return pp::Var(instance->loaded());
  if (text == "status") return pp::Var(instance->status());
  if (text == "settingsText") return pp::Var(instance->settings_text());
  // Only pageLocation is left here. A property added to kPropertyNames needs its own branch above,
  // or it would return the page's location.
  return instance->PageLocation(exception);
}

void ToneScriptableObject::GetAllPropertyNames(std::vector<pp::Var>* properties,
                                               pp::Var*) {
  for (const char* name : kPropertyNames) properties->push_back(pp::Var(name));
}

void ToneScriptableObject::SetProperty(const pp::Var& name,
                                       const pp::Var& value,
                                       pp::Var* exception) {
  if (!IsProperty(name)) {
    pp::deprecated::ScriptableObject::SetProperty(name, value, exception);
    return;
  }
  const std::string text = name.AsString();
  // This comes before the check for a live instance, so a read-only name gives the same message
  // even after the instance has gone.
  if (text != "frequency" && text != "volume") {
    *exception = pp::Var(text + " is read-only");
    return;
  }
  ToneInstance* instance = LiveInstance(exception);
  if (instance == nullptr) return;
  // AsDouble is asked only of numbers, so no conversion fault is reported.
  const bool set =
      value.IsNumber() &&
      (text == "frequency" ? instance->SetFrequency(value.AsDouble())
                           : instance->SetVolume(value.AsDouble()));
  // NaN also ends up here: it passes IsNumber, but the setter returns false for it. Numbers
  // outside the range are clamped and count as set.
  if (!set) *exception = pp::Var(text + " must be a number");
}

pp::Var ToneScriptableObject::Call(const pp::Var& method,
                                   const std::vector<pp::Var>& args,
                                   pp::Var* exception) {
  if (!IsMethod(method)) {
    return pp::deprecated::ScriptableObject::Call(method, args, exception);
  }
  ToneInstance* instance = LiveInstance(exception);
  if (instance == nullptr) return pp::Var();
  const std::string text = method.AsString();
  if (text == "load") {
    // The size is tested first, so args[0] is not touched when the list is empty.
    if (args.size() != 1 || !args[0].IsString()) {
      *exception = pp::Var("load takes one argument, the URL as a string");
      return pp::Var();
    }
    return pp::Var(instance->Load(args[0].AsString()));
  }
  if (!args.empty()) {
    *exception = pp::Var(text + " takes no arguments");
    return pp::Var();
  }
  if (text == "play") return pp::Var(instance->Play());
  // Only stop is left here; a new entry in kMethodNames needs a branch of its own above.
  return pp::Var(instance->Stop());
}

}  // namespace tone_pp

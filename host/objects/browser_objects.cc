// Action names and the window-only browser objects.
#include "host/objects/browser_objects.h"

namespace vesk_host {

namespace {

// Translates script-object actions to short names and back through one table, and answers object
// operations for the window and its location. Perform hands the location's id to a separate method
// and treats any other id as the window, so an id has to pass Knows before it gets there. Answers
// are built on the spot and marked as answered; a script error travels in the answer's exception
// and does not fail the request.
constexpr struct {
  ObjectAction action;
  const char* name;
} kActionNames[] = {
    {ObjectAction::kHasProperty, "has"},
    {ObjectAction::kHasMethod, "hasMethod"},
    {ObjectAction::kGetProperty, "get"},
    {ObjectAction::kGetAllPropertyNames, "names"},
    {ObjectAction::kSetProperty, "set"},
    {ObjectAction::kRemoveProperty, "remove"},
    {ObjectAction::kCall, "call"},
    {ObjectAction::kConstruct, "construct"},
    {ObjectAction::kDeallocate, "deallocate"},
};

// The id of the window in the ObjectRefs the host hands out.
constexpr uint64_t kWindowId = 1;

}  // namespace

// A value without a row gives "?", which is itself no name in the table, so ObjectActionFromName
// does not turn it back into an action.
const char* ObjectActionName(ObjectAction action) {
  for (const auto& entry : kActionNames) {
    if (entry.action == action) return entry.name;
  }
  return "?";
}

// The match is exact and case-sensitive: "hasMethod" gives kHasMethod, while "hasmethod" returns
// false and leaves *action as it was.
bool ObjectActionFromName(const std::string& name, ObjectAction* action) {
  for (const auto& entry : kActionNames) {
    if (name == entry.name) {
      *action = entry.action;
      return true;
    }
  }
  return false;
}

bool WindowBrowserObjects::Knows(uint64_t object_id) {
  return object_id == kWindowId ||
         object_id == WindowObject::kLocationObjectId;
}

ObjectAnswer WindowBrowserObjects::PerformOnLocation(
    const ObjectOperation& operation) {
  ObjectAnswer answer;
  answer.answered = true;
  const ScriptValue href = ScriptValue::String("href");
  // ScriptValue equality compares the type before the text, so a name that is not a string never
  // matches.
  bool is_href = operation.name == href;
  switch (operation.action) {
    case ObjectAction::kHasProperty:
      answer.value = ScriptValue::Bool(is_href);
      break;
    case ObjectAction::kHasMethod:
      answer.value = ScriptValue::Bool(false);
      break;
    case ObjectAction::kGetProperty:
      // Like a script engine, a missing property reads as undefined.
      if (is_href) answer.value = ScriptValue::String(window_->location_href());
      break;
    case ObjectAction::kGetAllPropertyNames:
      answer.names.push_back(href);
      break;
    // Refused whatever the name is, not just for href. The refusal is an exception, so the request
    // still counts as answered.
    case ObjectAction::kSetProperty:
    case ObjectAction::kRemoveProperty:
      answer.exception = ScriptValue::String("location is read-only");
      break;
    case ObjectAction::kCall:
      answer.exception = ScriptValue::String("location has no methods");
      break;
    case ObjectAction::kConstruct:
      answer.exception = ScriptValue::String("location is not a constructor");
      break;
    case ObjectAction::kDeallocate:
      break;  // it lives as long as the window
  }
  return answer;
}

ObjectAnswer WindowBrowserObjects::Perform(const ObjectOperation& operation) {
  if (operation.object_id == WindowObject::kLocationObjectId) {
    return PerformOnLocation(operation);
  }
  ObjectAnswer answer;
  answer.answered = true;
  WindowObject& window = *window_;
  switch (operation.action) {
    case ObjectAction::kHasProperty:
      answer.value = ScriptValue::Bool(window.HasProperty(operation.name));
      break;
    case ObjectAction::kHasMethod:
      answer.value = ScriptValue::Bool(window.HasMethod(operation.name));
      break;
    case ObjectAction::kGetProperty:
      // The window reports a script error by writing into the answer's exception, which otherwise
      // keeps its initial undefined value, the sign for no error.
      answer.value = window.GetProperty(operation.name, &answer.exception);
      break;
    case ObjectAction::kGetAllPropertyNames:
      answer.names = window.PropertyNames();
      break;
    case ObjectAction::kSetProperty:
      window.SetProperty(operation.name, operation.value, &answer.exception);
      break;
    case ObjectAction::kRemoveProperty:
      window.RemoveProperty(operation.name, &answer.exception);
      break;
    case ObjectAction::kCall:
      answer.value =
          window.Call(operation.name, operation.arguments, &answer.exception);
      break;
    case ObjectAction::kConstruct:
      answer.value = window.Construct(operation.arguments, &answer.exception);
      break;
    case ObjectAction::kDeallocate:
      // The window lives as long as the host.
      break;
  }
  return answer;
}

}  // namespace vesk_host

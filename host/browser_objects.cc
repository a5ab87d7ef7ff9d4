// Action names and the window-only browser objects.
#include "host/browser_objects.h"

namespace vesk_host {

namespace {

// Both lookups below scan this table from the top and stop at the first match, so each action and
// each name may appear only once; a repeated one would never be reached.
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

const char* ObjectActionName(ObjectAction action) {
  for (const auto& entry : kActionNames) {
    if (entry.action == action) return entry.name;
  }
  // An action without an entry gives "?", which ObjectActionFromName does not accept, so that text
  // cannot be turned back into an action.
  return "?";
}

// The match is exact and case-sensitive. On false *action is left as it was, so the caller must
// test the result first.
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
  return object_id == kWindowId;
}

// Acts on the window without looking at an object id; Knows is the separate test for that. The
// answer counts as answered even when the window raises an exception, which travels in
// answer.exception.
ObjectAnswer WindowBrowserObjects::Perform(const ObjectOperation& operation) {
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
      answer.value = window.GetProperty(operation.name, &answer.exception);
      break;
    case ObjectAction::kGetAllPropertyNames:
      answer.names = window.PropertyNames();
      break;
    // Setting and removing give no value back, so answer.exception is the only sign of failure.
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

// The table of object operations between a page and a module.
#include "host/server/object_bridge.h"

namespace vesk_host {

namespace {

using Names = std::vector<ScriptValue>;

// Ties each object operation to the values it carries, the kind of answer it gets and the client
// call that runs it. BridgeAction finds the row of an action, and EncodeOperationValues lets that
// row's flags decide which fields go into the request. The flags stand in the order name, value,
// args, answers_names, answers_bool, and being plain bools they can be swapped without a compile
// error. The lambdas must stay without captures to convert to the function pointer |run|.
const ObjectBridgeAction kActions[] = {
    {ObjectAction::kHasProperty, true, false, false, false, true,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.HasProperty(operation.name);
     }},
    {ObjectAction::kHasMethod, true, false, false, false, true,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.HasMethod(operation.name);
     }},
    {ObjectAction::kGetProperty, true, false, false, false, false,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.GetProperty(operation.name);
     }},
    {ObjectAction::kGetAllPropertyNames, false, false, false, true, false,
     [](ScriptObjectClient& client, const ObjectOperation&, Names* names) {
       // The one row that uses |names|; the others answer through the returned ScriptResult alone.
       return client.GetAllPropertyNames(names);
     }},
    {ObjectAction::kSetProperty, true, true, false, false, false,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.SetProperty(operation.name, operation.value);
     }},
    {ObjectAction::kRemoveProperty, true, false, false, false, false,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.RemoveProperty(operation.name);
     }},
    {ObjectAction::kCall, true, false, true, false, false,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.Call(operation.name, operation.arguments);
     }},
    {ObjectAction::kConstruct, false, false, true, false, false,
     [](ScriptObjectClient& client, const ObjectOperation& operation, Names*) {
       return client.Construct(operation.arguments);
     }},
    {ObjectAction::kDeallocate, false, false, false, false, false, nullptr},
};

}  // namespace

const ObjectBridgeAction& BridgeAction(ObjectAction action) {
  for (const ObjectBridgeAction& entry : kActions) {
    if (entry.action == action) return entry;
  }
  // An action without a row gets the last one, so kDeallocate must stay last: it carries no values
  // and its |run| is null, which a caller has to test before calling.
  return kActions[sizeof(kActions) / sizeof(kActions[0]) - 1];
}

bool EncodeOperationValues(const ObjectOperation& operation,
                           PageObjects* objects, Json* request,
                           std::string* error) {
  const ObjectBridgeAction& shape = BridgeAction(operation.action);
  Json item;
  if (shape.name) {
    if (!ValueToPage(operation.name, objects, &item, error)) return false;
    (*request)["name"] = std::move(item);
  }
  if (shape.value) {
    // On failure here a name added above stays in |request|, so after false the request is
    // incomplete and not fit to send.
    if (!ValueToPage(operation.value, objects, &item, error)) return false;
    (*request)["value"] = std::move(item);
  }
  if (shape.args) {
    if (!ValuesToPage(operation.arguments, objects, &item, error)) {
      return false;
    }
    (*request)["args"] = std::move(item);
  }
  return true;
}

}  // namespace vesk_host

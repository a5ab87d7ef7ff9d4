// The object operations that cross between a page and its embed's module,
// one table for both directions: the values each operation carries (its
// name, its value, its arguments), what it is answered with, and how it
// runs on a module object. Module objects the page calls go through
// ScriptObjectClient; page objects the module calls go to the page as
// pageRequest messages carrying the same fields.
#ifndef HOST_SERVER_OBJECT_BRIDGE_H_
#define HOST_SERVER_OBJECT_BRIDGE_H_

#include <string>
#include <vector>

#include "host/browser/script_object_client.h"
#include "host/objects/browser_objects.h"
#include "host/protocol/json_var.h"
#include "host/protocol/page_objects.h"

namespace vesk_host {

struct ObjectBridgeAction {
  ObjectAction action;
  // The values the operation carries ("name", "value", "args").
  bool name;
  bool value;
  bool args;
  // Answered with a list of values ("values") rather than one ("value").
  bool answers_names;
  // Answered with a bool (has, hasMethod).
  bool answers_bool;
  // Runs the operation on a module object; null for deallocate, which a
  // page never sends.
  ScriptResult (*run)(ScriptObjectClient& client,
                      const ObjectOperation& operation,
                      std::vector<ScriptValue>* names);
};

// The table's entry for |action|.
const ObjectBridgeAction& BridgeAction(ObjectAction action);

// Adds the values |operation| carries to a pageRequest. False with |error|
// set when one cannot go to the page.
bool EncodeOperationValues(const ObjectOperation& operation,
                           PageObjects* objects, Json* request,
                           std::string* error);

}  // namespace vesk_host

#endif  // HOST_SERVER_OBJECT_BRIDGE_H_

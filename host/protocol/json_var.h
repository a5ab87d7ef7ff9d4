// Script values in the JSON of the page socket, both ways:
//   null, true/false, numbers, strings as themselves;
//   {"undefined": true}; {"double": "NaN" | "Infinity" | "-Infinity" |
//   "-0"} for the doubles JSON cannot carry;
//   {"object": "<decimal id>"} for a module object, {"pageObject": <id>}
//   for a page object.
// A number from the page is an int32 when it is integral, within int32 and
// not -0, a double otherwise. Objects are checked against the embed's
// PageObjects: the page may name only module objects the module handed out,
// the module only page objects the page handed over.
#ifndef HOST_PROTOCOL_JSON_VAR_H_
#define HOST_PROTOCOL_JSON_VAR_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/protocol/page_objects.h"
#include "host/objects/script_value.h"

namespace vesk_host {

using Json = nlohmann::json;

// A value from the page. False with |error| set for anything malformed or
// an unknown module object; page objects it names are admitted.
bool ValueFromPage(const Json& json, PageObjects* objects, ScriptValue* value,
                   std::string* error);
// An array of values from the page (a missing array is empty).
bool ValuesFromPage(const Json& json, PageObjects* objects,
                    std::vector<ScriptValue>* values, std::string* error);

// A value for the page. Module objects (the module's pid) are admitted;
// page objects must be known. False with |error| set for any other object
// or a full table.
bool ValueToPage(const ScriptValue& value, PageObjects* objects, Json* json,
                 std::string* error);
bool ValuesToPage(const std::vector<ScriptValue>& values, PageObjects* objects,
                  Json* json, std::string* error);

// Text for an exception value: a string as it is, anything else described.
std::string ExceptionText(const ScriptValue& exception);

// Parses a decimal object id ("0".."18446744073709551615", no sign, no
// leading zeros but "0").
bool ParseObjectId(const Json& json, uint64_t* id);

// The text of a message for the socket; invalid UTF-8 in strings becomes
// U+FFFD.
std::string DumpMessage(const Json& message);

}  // namespace vesk_host

#endif  // HOST_PROTOCOL_JSON_VAR_H_

// Conversions between script values and the page socket's JSON.
#include "host/protocol/json_var.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk_host {

namespace {

// Page object ids are small positive integers that a double carries
// exactly.
constexpr int64_t kMaxPageObjectId = (int64_t{1} << 53) - 1;

// The range test comes before the cast because converting a double outside int32 is undefined. So
// 3.0 becomes Int32(3) while 2147483648 stays a double. Negative zero passes the floor and range
// tests; signbit keeps it from turning into a plain 0.
ScriptValue NumberFromPage(double number) {
  if (std::floor(number) == number && number >= INT32_MIN &&
      number <= INT32_MAX && !(number == 0 && std::signbit(number))) {
    return ScriptValue::Int32(static_cast<int32_t>(number));
  }
  return ScriptValue::Double(number);
}

bool Fail(const std::string& what, std::string* error) {
  *error = what;
  return false;
}

}  // namespace

// Ids travel as text because a JavaScript number cannot hold every 64-bit value. On failure |id|
// is left as it was.
bool ParseObjectId(const Json& json, uint64_t* id) {
  if (!json.is_string()) return false;
  const std::string& text = json.get_ref<const std::string&>();
  // Twenty digits is the length of the largest uint64_t, and "0" itself is the one text that may
  // start with a zero.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a last digit 5 gives
    // the limit 1844674407370955161 and passes; a 6 gives 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *id = value;
  return true;
}

// |value| is written just before a successful return, so a failure leaves it alone. An undefined
// or double tag whose inner value does not fit, such as {"undefined": false}, matches no branch
// and ends at the last error.
bool ValueFromPage(const Json& json, PageObjects* objects, ScriptValue* value,
                   std::string* error) {
  switch (json.type()) {
    case Json::value_t::null:
      *value = ScriptValue::Null();
      return true;
    case Json::value_t::boolean:
      *value = ScriptValue::Bool(json.get<bool>());
      return true;
    // All three number kinds go through double, so 3 and 3.0 both give Int32(3).
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      *value = NumberFromPage(json.get<double>());
      return true;
    case Json::value_t::string:
      *value = ScriptValue::String(json.get<std::string>());
      return true;
    case Json::value_t::object:
      break;
    default:
      return Fail("a value of JSON type " + std::string(json.type_name()),
                  error);
  }
  // An empty object is refused here too, before begin() is read.
  if (json.size() != 1) return Fail("a value object with other keys", error);
  auto entry = json.begin();
  const std::string& key = entry.key();
  const Json& inner = entry.value();
  if (key == "undefined" && inner.is_boolean() && inner.get<bool>()) {
    *value = ScriptValue::Undefined();
    return true;
  }
  if (key == "double" && inner.is_string()) {
    const std::string& text = inner.get_ref<const std::string&>();
    double number;
    if (text == "NaN") {
      number = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "Infinity") {
      number = std::numeric_limits<double>::infinity();
    } else if (text == "-Infinity") {
      number = -std::numeric_limits<double>::infinity();
    } else if (text == "-0") {
      number = -0.0;
    } else {
      return Fail("an unknown special double", error);
    }
    *value = ScriptValue::Double(number);
    return true;
  }
  if (key == "object") {
    uint64_t id = 0;
    if (!ParseObjectId(inner, &id)) return Fail("a malformed object id", error);
    // A well-formed id is not enough: it must have been handed out since the last Reset.
    if (!objects->KnowsModuleObject(id)) {
      return Fail("object " + inner.get<std::string>() +
                      " was never handed out by the module",
                  error);
    }
    *value = ScriptValue::Object(ObjectRef{id, objects->module_pid()});
    return true;
  }
  if (key == "pageObject") {
    // The type test comes first because get<int64_t> would truncate 1.5 and throw on a string. Ids
    // run from 1 to 9007199254740991.
    if (!inner.is_number_integer() || inner.get<int64_t>() < 1 ||
        inner.get<int64_t>() > kMaxPageObjectId) {
      return Fail("a malformed page object id", error);
    }
    uint64_t id = static_cast<uint64_t>(inner.get<int64_t>());
    // Admitting the id here is what lets ValueToPage accept the same object when the module passes
    // it back.
    if (!objects->AdmitPageObject(id)) {
      return Fail("too many page objects handed to the module", error);
    }
    *value = ScriptValue::Object(ObjectRef{id, objects->host_pid()});
    return true;
  }
  return Fail("an unknown value object \"" + key + "\"", error);
}

bool ValuesFromPage(const Json& json, PageObjects* objects,
                    std::vector<ScriptValue>* values, std::string* error) {
  values->clear();
  if (json.is_null()) return true;
  if (!json.is_array()) return Fail("arguments that are not an array", error);
  values->resize(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    // A bad second element reads as "argument 1: ...". Page objects admitted by earlier elements
    // stay in the table.
    if (!ValueFromPage(json[i], objects, &(*values)[i], error)) {
      *error = "argument " + std::to_string(i) + ": " + *error;
      return false;
    }
  }
  return true;
}

bool ValueToPage(const ScriptValue& value, PageObjects* objects, Json* json,
                 std::string* error) {
  switch (value.type) {
    case ScriptValue::Type::kUndefined:
      *json = Json{{"undefined", true}};
      return true;
    case ScriptValue::Type::kNull:
      *json = nullptr;
      return true;
    case ScriptValue::Type::kBool:
      *json = value.bool_value;
      return true;
    case ScriptValue::Type::kInt32:
      *json = value.int_value;
      return true;
    case ScriptValue::Type::kDouble: {
      // JSON numbers cannot express NaN or infinity, so these go out under a tag that
      // ValueFromPage reads back.
      double number = value.double_value;
      if (std::isnan(number)) {
        *json = Json{{"double", "NaN"}};
      } else if (std::isinf(number)) {
        *json = Json{{"double", number > 0 ? "Infinity" : "-Infinity"}};
      } else if (number == 0 && std::signbit(number)) {
        *json = Json{{"double", "-0"}};
      } else {
        *json = number;
      }
      return true;
    }
    case ScriptValue::Type::kString:
      *json = value.string_value;
      return true;
    case ScriptValue::Type::kObject:
      break;
  }
  const ObjectRef& ref = value.object;
  // module_pid() is 0 until the first Reset, so a ref with pid 0 must not pass as the module's.
  if (ref.pid == objects->module_pid() && objects->module_pid() != 0) {
    if (!objects->AdmitModuleObject(ref.object_id)) {
      return Fail("too many module objects handed to the page", error);
    }
    *json = Json{{"object", std::to_string(ref.object_id)}};
    return true;
  }
  // Page objects are looked up, not admitted: the module cannot introduce an id the page has not
  // sent.
  if (ref.pid == objects->host_pid() &&
      objects->KnowsPageObject(ref.object_id)) {
    *json = Json{{"pageObject", ref.object_id}};
    return true;
  }
  return Fail("object " + std::to_string(ref.object_id) + " of process " +
                  std::to_string(ref.pid) +
                  ", which neither the module nor the page owns",
              error);
}

bool ValuesToPage(const std::vector<ScriptValue>& values, PageObjects* objects,
                  Json* json, std::string* error) {
  *json = Json::array();
  for (const ScriptValue& value : values) {
    Json item;
    // On failure |json| holds the items converted so far, so callers must check the result before
    // using it.
    if (!ValueToPage(value, objects, &item, error)) return false;
    json->push_back(std::move(item));
  }
  return true;
}

std::string ExceptionText(const ScriptValue& exception) {
  if (exception.type == ScriptValue::Type::kString) {
    return exception.string_value;
  }
  return exception.Describe();
}

// An indent of -1 gives a single line, and ensure_ascii false keeps UTF-8 as it is. The strict
// handler would throw on a string with invalid bytes.
std::string DumpMessage(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vesk_host

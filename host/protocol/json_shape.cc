// One pass over JSON text counting nesting and values.
#include "host/protocol/json_shape.h"

namespace vesk_host {

JsonShape MeasureJson(const std::string& text) {
  JsonShape shape;
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  bool any = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        any = true;
        break;
      case '[':
      case '{':
        ++depth;
        if (depth > shape.depth) shape.depth = depth;
        ++shape.values;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',':
        ++shape.values;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        any = true;
        break;
    }
  }
  // The last value of each run of separators, and a lone plain value.
  if (any || shape.values > 0) ++shape.values;
  return shape;
}

}  // namespace vesk_host

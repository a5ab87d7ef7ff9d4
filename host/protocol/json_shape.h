// A pre-scan of page JSON before it is parsed: how deeply it nests and
// about how many values it holds, found in one pass over the text without
// building anything. The parser then runs without a callback (the
// library's callback parser takes time quadratic in an array's length),
// and a message too deep for recursive walks or with too many values for
// its size in memory is refused first.
#ifndef HOST_PROTOCOL_JSON_SHAPE_H_
#define HOST_PROTOCOL_JSON_SHAPE_H_

#include <cstddef>
#include <string>

namespace vesk_host {

struct JsonShape {
  // The deepest nesting of arrays and objects (0 for a plain value).
  int depth = 0;
  // Values counted by their separators and brackets: at least the number
  // of values the text holds when it is valid JSON.
  size_t values = 0;
};

// Scans |text| as JSON would be read: brackets and commas inside strings
// (with their escapes) do not count. The text need not be valid JSON; the
// parser decides that afterwards.
JsonShape MeasureJson(const std::string& text);

}  // namespace vesk_host

#endif  // HOST_PROTOCOL_JSON_SHAPE_H_

// Tests of the JSON pre-scan: nesting and value counts, strings skipped.
#include "host/protocol/json_shape.h"

#include <doctest/doctest.h>

namespace vesk_host {
namespace {

TEST_CASE("the pre-scan counts nesting and values outside strings") {
  struct Case {
    const char* text;
    int depth;
    size_t values;
  };
  const Case kCases[] = {
      {"", 0, 0},
      {"1", 0, 1},
      {"\"a\"", 0, 1},
      {"[]", 1, 2},
      {"[1,2,3]", 1, 4},
      {"{\"a\":[{},{}]}", 3, 6},
      {"[[[]]]", 3, 4},
      // Brackets, commas and escaped quotes inside strings do not count.
      {"{\"op\":\"[,{,\\\"]\"}", 1, 2},
      // Unbalanced text is measured as it stands; the parser refuses it.
      {"]]]", 0, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    const JsonShape shape = MeasureJson(c.text);
    CHECK(shape.depth == c.depth);
    CHECK(shape.values == c.values);
  }
}

}  // namespace
}  // namespace vesk_host

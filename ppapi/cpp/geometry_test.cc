// Tests of the geometry values and their fatal checks.
#include <doctest/doctest.h>

#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/size.h"
#include "ppapi/cpp/testing/death_test.h"

// Checks that the geometry values carry the numbers of the C structures unchanged and that a
// negative width or height ends the process. Each fatal construction goes through RunInChild, so
// the abort does not take the test run with it.
TEST_CASE("geometry values mirror the plain structures") {
  pp::Size size(3, 4);
  CHECK(size.pp_size().width == 3);
  CHECK(size.pp_size().height == 4);
  CHECK(pp::Size(PP_MakeSize(5, 6)) == pp::Size(5, 6));
  CHECK(pp::Size().IsEmpty());

  // Negative positions are valid; only the width and height are restricted.
  pp::Rect rect(PP_MakeRectFromXYWH(-1, -2, 30, 40));
  CHECK(rect.x() == -1);
  CHECK(rect.y() == -2);
  CHECK(rect.size() == pp::Size(30, 40));
  CHECK(rect.point() == pp::Point(-1, -2));
  CHECK(pp::Rect(pp::Point(1, 1), pp::Size(2, 2)).width() == 2);
}

TEST_CASE("negative sizes are fatal") {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below must not capture anything.
    void (*body)();
    const char* message;
  };
  // The cases use both the number and the plain-structure constructors, since either route must
  // reach the checks. The texts repeat what the checks pass to PP_CHECK explicitly, so both sides
  // must change together.
  const Case kCases[] = {
      {"Size width", [] { pp::Size(-1, 0); },
       "ppapi/cpp/size.cc:48: void pp::Size::set_width(int): Assertion "
       "`w >= 0' failed.\n"},
      {"Size height", [] { pp::Size(PP_MakeSize(0, -1)); },
       "ppapi/cpp/size.cc:59: void pp::Size::set_height(int): Assertion "
       "`h >= 0' failed.\n"},
      {"Rect width", [] { pp::Rect(0, 0, -5, 1); },
       "ppapi/cpp/rect.cc:82: void pp::Rect::set_width(int32_t): Assertion "
       "`w >= 0' failed.\n"},
      {"Rect height", [] { pp::Rect(PP_MakeRectFromXYWH(0, 0, 1, -5)); },
       "ppapi/cpp/rect.cc:93: void pp::Rect::set_height(int32_t): Assertion "
       "`h >= 0' failed.\n"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    pp_testing::DeathResult death = pp_testing::RunInChild(c.body);
    CHECK(death.aborted);
    CHECK(death.first_line == c.message);
  }
}

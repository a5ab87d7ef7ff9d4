// Tests of the fault log: a flood of faults prints a few lines in full,
// then at most one summary a second and a total, and keeps a bounded
// record.
#include "host/base/fault_log.h"

#include <doctest/doctest.h>

#include <string>

#include "host/base/text_escape.h"

namespace vesk_host {
namespace {

// Drives FaultLog through temporary files and compares the text that Contents reads back. Where
// faults are held back, the test passes its own clock, so which faults share a window does not
// depend on the machine's speed. The tests that report a single fault keep the default clock,
// which Report does not read for a fault printed in full.
std::string Contents(FILE* file) {
  fflush(file);
  rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  // Reading up to the end of the file lets the log write to the same stream again, after the text
  // already there; the test of kinds calls Finish after a first read.
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, got);
  }
  return text;
}

int LineCount(const std::string& text) {
  int count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

TEST_CASE("a flood of faults prints a few lines, summaries and a total") {
  FILE* out = tmpfile();
  REQUIRE(out != nullptr);
  int64_t now_ms = 0;
  {
    FaultLog log(out, [&now_ms] { return now_ms; });
    // 438,123 faults of one kind over 3.5 seconds.
    for (int i = 0; i < 438123; ++i) {
      // The first 125,178 faults cover milliseconds 0 to 993, then i = 125178 jumps to 1000 and
      // ends the first window. The last fault comes at 3496.
      now_ms = i / 125178 * 1000 + (i % 125178) / 126;
      log.Report("Graphics2D_Create: unknown instance " + std::to_string(i));
    }
    log.Finish();
    CHECK(log.total() == 438123);
    CHECK(log.recorded().size() == kMaxRecordedFaults);
    CHECK(log.recorded()[0] == "Graphics2D_Create: unknown instance 0");
  }
  std::string text = Contents(out);
  fclose(out);
  CAPTURE(text);
  // Three in full, one summary per second, the last summary and the total.
  CHECK(LineCount(text) <= 3 + 4 + 1 + 1);
  // Instances 0, 1 and 2 use up the three full lines, so instance 3 is the first one held back.
  CHECK(text.find("unknown instance 2\n") != std::string::npos);
  CHECK(text.find("unknown instance 3\n") == std::string::npos);
  CHECK(text.find("more: Graphics2D_Create: unknown instance #") !=
        std::string::npos);
  CHECK(text.find("vesk-host: 438,123 module faults in all") !=
        std::string::npos);
}

TEST_CASE("each kind of fault gets its own first lines") {
  FILE* out = tmpfile();
  REQUIRE(out != nullptr);
  FaultLog log(out, [] { return int64_t{0}; });
  for (int i = 0; i < 10; ++i) {
    log.Report("ImageData_Create: too many images");
    log.Report("Flush: " + std::to_string(i) + " is not a 2D context");
  }
  std::string text = Contents(out);
  // The clock stays at 0, so no window runs out: three lines for each of the two kinds, while the
  // other 14 of 20 faults wait for Finish.
  CHECK(LineCount(text) == 6);
  log.Finish();
  text = Contents(out);
  CHECK(text.find("... 14 more: faults of several kinds") != std::string::npos);
  CHECK(text.find("20 module faults in all") != std::string::npos);
  fclose(out);
}

TEST_CASE("a few faults print in full and no total") {
  FILE* out = tmpfile();
  REQUIRE(out != nullptr);
  FaultLog log(out);
  log.Report("GetInstanceObject answered 3 bytes");
  log.Finish();
  CHECK(Contents(out) ==
        "vesk-host: module fault: GetInstanceObject answered 3 bytes\n");
  fclose(out);
}

TEST_CASE("fault texts reach the terminal with control bytes escaped") {
  FILE* out = tmpfile();
  REQUIRE(out != nullptr);
  FaultLog log(out);
  // The explicit length of 15 keeps the NUL and the '!' after it, where a plain C string would
  // end.
  log.Report(std::string("bad name \x1b[2J\0!", 15));
  CHECK(Contents(out) == "vesk-host: module fault: bad name \\x1b[2J\\x00!\n");
  fclose(out);
}

TEST_CASE("counts and kinds") {
  CHECK(GroupedCount(0) == "0");
  CHECK(GroupedCount(999) == "999");
  CHECK(GroupedCount(1000) == "1,000");
  CHECK(GroupedCount(438120) == "438,120");
  CHECK(GroupedCount(1234567) == "1,234,567");
  CHECK(FaultKind("release of 3 references to resource 17, which holds 1") ==
        "release of # references to resource #, which holds #");
  CHECK(EscapeForTerminal("a\\b\tc\x7f\xc3") == "a\\\\b\\x09c\\x7f\\xc3");
}

}  // namespace
}  // namespace vesk_host

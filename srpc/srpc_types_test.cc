// Tests of argument records, vectors, element sizes, result texts and the
// debug formatter.
#include "srpc/srpc_types.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "srpc/test_support.h"

namespace vesk {
namespace {

TEST_CASE("result codes have their texts") {
  struct Case {
    uint32_t code;
    const char* text;
  };
  // 255 and 269 sit just outside the known range of 256 to 268, and 0 is far from it; these rows
  // pin down the fallback text at both ends.
  const Case kCases[] = {
      {255, "Unrecognized VeskSrpcError value"},
      {256, "No error"},
      {257, "Break out of server RPC loop"},
      {258, "Received message was shorter than expected"},
      {259, "Out of memory"},
      {260, "Client and server have different protocol versions"},
      {261, "No method for the given rpc number"},
      {262, "Bad argument type received"},
      {263, "Too few arguments (fewer than declared)"},
      {264, "Too many arguments (more than VESK_SRPC_MAX_ARGS or declared)"},
      {265, "Input argument type mismatch"},
      {266, "Output argument type mismatch"},
      {267, "Internal error in rpc method"},
      {268, "Rpc application returned an error"},
      {269, "Unrecognized VeskSrpcError value"},
      {0, "Unrecognized VeskSrpcError value"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.code);
    CHECK(std::string(VeskSrpcErrorString(c.code)) == c.text);
  }
}

TEST_CASE("argument vectors hold at most 128 zeroed records") {
  // An empty vector is still a real allocation holding just the terminator, so nullptr from
  // AllocArgVector can only mean failure.
  ArgVector empty = AllocArgVector(0);
  REQUIRE(empty != nullptr);
  CHECK(empty[0] == nullptr);
  FreeArgVector(empty);

  ArgVector full = AllocArgVector(128);
  REQUIRE(full != nullptr);
  for (int i = 0; i < 128; ++i) {
    REQUIRE(full[i] != nullptr);
    CHECK(full[i]->tag == 0);
    CHECK(full[i]->value.raw == 0);
    CHECK(full[i]->data == nullptr);
  }
  CHECK(full[128] == nullptr);
  CHECK(ArgVectorCount(full) == 128);
  FreeArgVector(full);

  // 129 is the first count over the limit, one more than the full vector above.
  CHECK(AllocArgVector(129) == nullptr);
}

TEST_CASE("receiving-side vectors free their payloads") {
  SrpcArg* slots[kArgSlots];
  // The slots start as non-null junk, so a NULL found later must have been written by AllocArgs.
  // The junk is never followed, because FreeArgs stops at the terminator in slot 3.
  for (auto& slot : slots) slot = reinterpret_cast<SrpcArg*>(1);
  REQUIRE(AllocArgs(slots, 3));
  CHECK(slots[3] == nullptr);
  slots[0]->tag = kArgCharArray;
  slots[0]->data = std::malloc(10);
  slots[1]->tag = kArgString;
  slots[1]->data = std::malloc(4);
  // An int has no payload, so this record checks that FreeArgs passes over a scalar and still
  // clears its slot.
  slots[2]->tag = kArgInt;
  FreeArgs(slots);  // the sanitizer build reports a leak otherwise
  CHECK(slots[0] == nullptr);

  REQUIRE(AllocArgs(slots, 0));
  CHECK(slots[0] == nullptr);
  // Slot 0 is NULL here, so the loop does not run and the block being freed is nullptr.
  FreeArgs(slots);
  CHECK_FALSE(AllocArgs(slots, 129));
  CHECK(slots[0] == nullptr);
}

TEST_CASE("element sizes decide which letters carry payloads") {
  // The range runs from 'A' to 's' and so takes in the five payload letters, the scalar letters
  // and the characters between the two alphabets. All but the five must give 0.
  for (int letter = 'A'; letter <= 's'; ++letter) {
    CAPTURE(static_cast<char>(letter));
    uint32_t expected = 0;
    if (letter == 'C' || letter == 's') expected = 1;
    if (letter == 'I') expected = 4;
    if (letter == 'D' || letter == 'L') expected = 8;
    CHECK(ArgElementSize(letter) == expected);
  }
}

TEST_CASE("the debug formatter prints each kind") {
  static char bytes[] = {'a', 'b', 'c'};
  static double doubles[] = {1.5, 2};
  static int32_t ints[] = {-1, 7};
  static int64_t longs[] = {5000000000LL};
  static char text[] = "hi";
  struct Case {
    uint32_t tag;
    uint64_t raw;
    void* data;
    const char* expected;
  };
  double half = 0.5;
  uint64_t half_raw;
  // The table holds values as raw bits, so 0.5 is copied bit for bit; a cast to an integer would
  // give 0.
  std::memcpy(&half_raw, &half, 8);
  // The empty forms differ: C keeps its comma, "C(0,)", while D prints "D(0)". The string row has
  // count 3 for "hi" because the NUL is counted, and the unknown tag 'q' must print nothing.
  const Case kCases[] = {
      {'b', 1, nullptr, "b(1)"},
      {'i', 0xFFFFFFFFu, nullptr, "i(-1)"},
      {'l', 5000000000ULL, nullptr, "l(5000000000)"},
      {'d', half_raw, nullptr, "d(0.500000)"},
      {'s', 3, text, "s(\"hi\")"},
      {'C', 3, bytes, "C(3,abc)"},
      {'C', 0, nullptr, "C(0,)"},
      {'D', 2, doubles, "D(2,1.500000,2.000000)"},
      {'D', 0, nullptr, "D(0)"},
      {'I', 2, ints, "I(2,-1,7)"},
      {'L', 1, longs, "L(1,5000000000)"},
      {'X', 0, nullptr, "X()"},
      {'q', 0, nullptr, ""},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.expected);
    SrpcArg arg;
    InitArg(&arg);
    arg.tag = c.tag;
    // Setting raw fills whichever member the tag selects. 0xFFFFFFFF sets the low four bytes and
    // leaves the high four zero, which reads back as i == -1 on a little-endian machine.
    arg.value.raw = c.raw;
    arg.data = c.data;
    testing::DebugCapture capture;
    PrintArg(&arg);
    // Finish puts the real standard output back before the comparison, so a failure report is not
    // swallowed by the capture.
    CHECK(capture.Finish() == c.expected);
  }
  // Off by default: nothing is printed.
  SrpcArg arg;
  InitArg(&arg);
  arg.tag = 'i';
  testing::DebugCapture capture;
  std::string before = capture.Finish();
  PrintArg(&arg);
  CHECK(before.empty());
}

}  // namespace
}  // namespace vesk

// Tests of the crash handler: the line's format, the bounded frame walk on
// made-up stacks, and a forked child that faults, writes its line and
// still dies by its signal.
#include "platform/crash_handler.h"

#include <doctest/doctest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk {
namespace {

TEST_CASE("the crash line has its fixed form") {
  const uintptr_t addresses[] = {0x1234, 0xabcdef, 0};
  char line[kMaxCrashLineBytes];
  const size_t length =
      FormatCrashLine(11, 0x5500, addresses, 3, line, sizeof(line));
  CHECK(std::string(line, length) ==
        "vesk-crash: signal 11 base 0x5500 pc 0x1234 0xabcdef 0x0\n");
  CHECK(FormatCrashLine(6, 0, addresses, 1, line, 20) == 0);  // no room

  // The most addresses of the largest values fit the bound.
  std::vector<uintptr_t> many(kMaxCrashAddresses + 5, ~uintptr_t{0});
  const size_t longest = FormatCrashLine(64, ~uintptr_t{0}, many.data(),
                                         many.size(), line, sizeof(line));
  REQUIRE(longest > 0);
  const std::string text(line, longest);
  size_t count = 0;
  for (size_t at = text.find(" 0x", text.find(" pc")); at != std::string::npos;
       at = text.find(" 0x", at + 1)) {
    ++count;
  }
  CHECK(count == kMaxCrashAddresses);
}

// A made-up stack of frames: each frame's two words are the caller's frame
// pointer and the return address.
struct FakeStack {
  uintptr_t words[64] = {};
  uintptr_t at(size_t index) const {
    return reinterpret_cast<uintptr_t>(&words[index]);
  }
  void Frame(size_t index, uintptr_t next, uintptr_t return_address) {
    words[index] = next;
    words[index + 1] = return_address;
  }
  uintptr_t low() const { return at(0); }
  uintptr_t high() const { return at(64); }
};

constexpr CodeRange kNoCode = {0, 0};

TEST_CASE("the frame walk follows the chain and stops where it breaks") {
  struct Case {
    const char* name;
    size_t expected;  // addresses, pc included
  };
  uintptr_t out[kMaxCrashAddresses];

  FakeStack stack;
  stack.Frame(4, stack.at(10), 0x101);
  stack.Frame(10, stack.at(20), 0x102);
  stack.Frame(20, 0, 0x103);  // the outermost frame: next is 0
  size_t count = WalkStack(0x100, stack.at(4), stack.low(), stack.high(),
                           kNoCode, out, 32);
  REQUIRE(count == 4);
  CHECK(out[0] == 0x100);
  CHECK(out[1] == 0x101);
  CHECK(out[2] == 0x102);
  CHECK(out[3] == 0x103);

  SUBCASE("a loop ends the walk") {
    stack.Frame(20, stack.at(4), 0x103);
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.high(), kNoCode, out,
                    32) == 4);
  }
  SUBCASE("a frame pointer past the top is not read") {
    stack.Frame(20, stack.at(63), 0x103);  // its second word is beyond
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.high(), kNoCode, out,
                    32) == 4);
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.at(21), kNoCode, out,
                    32) == 3);
  }
  SUBCASE("a misaligned or low frame pointer is not read") {
    CHECK(WalkStack(0x100, stack.at(4) + 1, stack.low(), stack.high(), kNoCode,
                    out, 32) == 1);
    CHECK(WalkStack(0x100, stack.at(4), stack.at(5), stack.high(), kNoCode, out,
                    32) == 1);
    CHECK(WalkStack(0x100, 0, 0, 0, kNoCode, out, 32) == 1);
  }
  SUBCASE("a zero return address ends the walk") {
    stack.Frame(10, stack.at(20), 0);
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.high(), kNoCode, out,
                    32) == 2);
  }
  SUBCASE("the count is bounded") {
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.high(), kNoCode, out,
                    2) == 2);
    CHECK(WalkStack(0x100, stack.at(4), stack.low(), stack.high(), kNoCode, out,
                    0) == 0);
  }
}

TEST_CASE("a leaf function's return address is taken from the stack top") {
  // Made-up code: a call at 10 (5 bytes, returning to 15) to a function at
  // 40, and a call through the offset table at 20 (6 bytes, returning to
  // 26).
  unsigned char code[64] = {};
  code[10] = 0xe8;
  const int32_t to_function = 40 - 15;
  memcpy(&code[11], &to_function, sizeof(to_function));
  code[20] = 0xff;
  code[21] = 0x15;
  const uintptr_t base = reinterpret_cast<uintptr_t>(code);
  const CodeRange in_code = {base, base + sizeof(code)};
  const uintptr_t after_call = base + 15;
  const uintptr_t after_table_call = base + 26;
  const uintptr_t elsewhere = base + 0x100000;  // a library's code

  struct Case {
    const char* name;
    uintptr_t pc;
    uintptr_t top_word;
    CodeRange code;
    bool taken;
  };
  const Case kCases[] = {
      {"a fault inside the called function", base + 43, after_call, in_code,
       true},
      {"at the called function's first byte", base + 40, after_call, in_code,
       true},
      {"a fault before the called function", base + 39, after_call, in_code,
       false},
      {"a fault in a library called directly", elsewhere, after_call, in_code,
       true},
      {"a library called through the table", elsewhere, after_table_call,
       in_code, true},
      {"the table call, to the executable", base + 43, after_table_call,
       in_code, false},
      {"a word after no call", base + 43, base + 30, in_code, false},
      {"a word outside the code", elsewhere, elsewhere, in_code, false},
      {"a word at the code's start", elsewhere, base + 2, in_code, false},
      {"no code known", base + 43, after_call, kNoCode, false},
  };
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.name));
    FakeStack stack;
    stack.words[2] = c.top_word;  // the stack pointer points here
    stack.Frame(8, 0, 0x777);     // the caller's caller
    uintptr_t out[kMaxCrashAddresses];
    const size_t count = WalkStack(c.pc, stack.at(8), stack.at(2), stack.high(),
                                   c.code, out, 32);
    REQUIRE(count == (c.taken ? 3u : 2u));
    CHECK(out[0] == c.pc);
    if (c.taken) CHECK(out[1] == c.top_word);
    CHECK(out[count - 1] == 0x777);
  }
}

// Points the stack pointer at a page that is never mapped (below the
// kernel's lowest address for mappings).
#if defined(__x86_64__)
#define SP "rsp"
#define AX "rax"
#else
#define SP "esp"
#define AX "eax"
#endif
#define WRECK_STACK_POINTER "mov $0x1000, %" SP "\n"

// Recurses until the stack overflows (no depth is ever the end).
volatile int overflow_end_depth = -1;
__attribute__((noinline)) int Overflow(int depth) {
  if (depth == overflow_end_depth) return 0;
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Overflow(depth + 1) + frame[0];
}

// Overflows the stack of a thread started as the runtime starts its own.
void OverflowInThread() {
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void*) -> void* {
        MarkThreadStackTop(__builtin_frame_address(0));
        Overflow(0);
        return nullptr;
      },
      nullptr);
  pthread_join(thread, nullptr);
}

// Kept out of line so that it is a frame of its own.
__attribute__((noinline)) void FaultHere(volatile int* where) { *where = 1; }

// Runs |crash| in a child with default signal dispositions and the handler
// installed; returns its wait status and what it wrote to standard error.
int RunCrashingChild(void (*crash)(), std::string* stderr_text) {
  int pipe_descs[2];
  REQUIRE(pipe(pipe_descs) == 0);
  const pid_t child = fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    dup2(pipe_descs[1], STDERR_FILENO);
    close(pipe_descs[0]);
    // The test runner's own handlers go; the crash handler takes their
    // place as in a module.
    for (int signal_number :
         {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
      signal(signal_number, SIG_DFL);
    }
    if (!InstallCrashHandler()) _exit(100);
    crash();
    _exit(101);
  }
  close(pipe_descs[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_descs[0], buffer, sizeof(buffer))) > 0) {
    stderr_text->append(buffer, static_cast<size_t>(got));
  }
  close(pipe_descs[0]);
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  return status;
}

TEST_CASE("a crashing process reports its stack and dies by its signal") {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build reports faults itself; the handler stays out.
  CHECK_FALSE(InstallCrashHandler());
#else
  struct Case {
    const char* name;
    void (*crash)();
    int signal_number;
  };
  const Case kCases[] = {
      {"a fault", [] { FaultHere(nullptr); }, SIGSEGV},
      {"abort", [] { abort(); }, SIGABRT},
      {"an invalid instruction", [] { __builtin_trap(); }, SIGILL},
      {"a breakpoint", [] { asm volatile("int3"); }, SIGTRAP},
      {"a sent signal", [] { raise(SIGBUS); }, SIGBUS},
      {"a stack overflow in another thread", OverflowInThread, SIGSEGV},
      // The walk starts at the stack pointer: one that points at unmapped
      // memory must neither lose the line nor change the signal.
      {"a fault with the stack pointer wrecked",
       [] { asm volatile(WRECK_STACK_POINTER "mov (%" SP "), %" AX); },
       SIGSEGV},
      {"an invalid instruction with the stack pointer wrecked",
       [] { asm volatile(WRECK_STACK_POINTER "ud2"); }, SIGILL},
  };
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.name));
    std::string text;
    const int status = RunCrashingChild(c.crash, &text);
    REQUIRE(WIFSIGNALED(status));
    CHECK(WTERMSIG(status) == c.signal_number);
    const std::string expected = std::string(kCrashLinePrefix) + "signal " +
                                 std::to_string(c.signal_number) + " base 0x";
    CHECK(text.compare(0, expected.size(), expected) == 0);
    CHECK(text.find(" pc 0x") != std::string::npos);
    CHECK(!text.empty());
    CHECK(text.back() == '\n');
  }

  // The fault's line holds the faulting function and its caller's return
  // address, as addresses of this program.
  std::string text;
  RunCrashingChild([] { FaultHere(nullptr); }, &text);
  const size_t pc_at = text.find(" pc 0x");
  REQUIRE(pc_at != std::string::npos);
  const uintptr_t pc =
      static_cast<uintptr_t>(strtoull(text.c_str() + pc_at + 6, nullptr, 16));
  const uintptr_t start = reinterpret_cast<uintptr_t>(&FaultHere);
  CHECK(pc >= start);
  CHECK(pc < start + 64);
  CHECK(std::count(text.begin(), text.end(), 'x') >= 4);  // base, pc, 2 more
#endif
}

}  // namespace
}  // namespace vesk

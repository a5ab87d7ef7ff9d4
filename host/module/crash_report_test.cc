// Tests of crash reports: the strict reading of a module's crash line
// (forged and broken ones included), the relay's recognition of it, and
// symbolizing with addr2line against a program with debug information
// (this test program itself).
#include "host/module/crash_report.h"

#include <dirent.h>
#include <doctest/doctest.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/module/launcher.h"
#include "host/module/module_output.h"
#include "platform/crash_handler.h"

namespace vesk_host {
namespace {

std::string Addresses(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += " 0x" + std::to_string(i + 1);
  return text;
}

TEST_CASE("a crash line is read exactly") {
  CrashLine crash;
  REQUIRE(ParseCrashLine(
      "vesk-crash: signal 11 base 0x55d0c0000000 pc 0x55d0c0001234 0xabc",
      &crash));
  CHECK(crash.signal_number == 11);
  CHECK(crash.base == 0x55d0c0000000ull);
  REQUIRE(crash.addresses.size() == 2);
  CHECK(crash.addresses[0] == 0x55d0c0001234ull);
  CHECK(crash.addresses[1] == 0xabc);

  REQUIRE(ParseCrashLine("vesk-crash: signal 6 base 0x0 pc 0xffffffffffffffff",
                         &crash));
  CHECK(crash.signal_number == 6);
  CHECK(crash.addresses.size() == 1);
  CHECK(crash.addresses[0] == ~0ull);

  const std::string most =
      "vesk-crash: signal 64 base 0x0 pc" + Addresses(vesk::kMaxCrashAddresses);
  REQUIRE(ParseCrashLine(most, &crash));
  CHECK(crash.addresses.size() == vesk::kMaxCrashAddresses);
}

TEST_CASE("a broken or oversized crash line is no crash line") {
  const std::string prefix = "vesk-crash: signal 11 base 0x1000 pc";
  const std::string kLines[] = {
      "",
      "vesk-crash:",
      prefix,                           // no address
      prefix + " ",                     // no address after the space
      prefix + " 0x",                   // no digits
      prefix + " 1234",                 // no 0x
      prefix + " 0X1234",               // upper-case 0X
      prefix + " 0xABC",                // upper-case digits
      prefix + " 0x12g4",               // not a digit
      prefix + " 0x1234 ",              // a trailing space
      prefix + "  0x1234",              // two spaces
      prefix + " 0x1234\r",             // a carriage return
      prefix + " 0x1234 garbage",       // words after the addresses
      prefix + " 0x12345678901234567",  // 17 digits
      prefix + Addresses(vesk::kMaxCrashAddresses + 1),  // too many
      "vesk-crash: signal 0 base 0x0 pc 0x1",            // no signal 0
      "vesk-crash: signal 65 base 0x0 pc 0x1",           // past the last signal
      "vesk-crash: signal 011 base 0x0 pc 0x1",          // a leading zero
      "vesk-crash: signal -11 base 0x0 pc 0x1",          // a sign
      "vesk-crash: signal 99999999999999999999 base 0x0 pc 0x1",
      "vesk-crash: signal 11 base 0x pc 0x1",    // an empty base
      "vesk-crash: signal 11 pc 0x1",            // no base
      " vesk-crash: signal 11 base 0x0 pc 0x1",  // not at the start
      "[x 1] vesk-crash: signal 11 base 0x0 pc 0x1",
      std::string("vesk-crash: signal 11 base 0x0 pc 0x1\0 0x2", 43),
      // Longer than any line the handler writes, even when well formed.
      "vesk-crash: signal 11 base 0x0" + std::string(2000, ' ') + " pc 0x1",
      prefix + " 0x" + std::string(vesk::kMaxCrashLineBytes, '1'),
  };
  for (const std::string& line : kLines) {
    CAPTURE(line.substr(0, 120));
    CrashLine crash;
    crash.signal_number = 99;  // untouched on failure
    CHECK_FALSE(ParseCrashLine(line, &crash));
    CHECK(crash.signal_number == 99);
  }
}

TEST_CASE("the module output keeps the last crash line of standard error") {
  std::vector<std::string> printed;
  ModuleOutput output(
      "m", 7, [&](const std::string& line) { printed.push_back(line); });
  CrashLine crash;
  CHECK_FALSE(output.crash_line(&crash));
  // On standard output a crash line is just text.
  const std::string line = "vesk-crash: signal 11 base 0x0 pc 0x10 0x20\n";
  output.Feed(ModuleStream::kStdout, line.data(), line.size());
  CHECK_FALSE(output.crash_line(&crash));
  // Split anywhere, and after other lines.
  const std::string text = "hello\n" + line + "vesk-crash: bad\n";
  for (char c : text) output.Feed(ModuleStream::kStderr, &c, 1);
  REQUIRE(output.crash_line(&crash));
  CHECK(crash.signal_number == 11);
  CHECK(crash.addresses == std::vector<uint64_t>{0x10, 0x20});
  // A line that starts as a crash line and goes on far past one is not
  // one, however it ends.
  std::string overlong =
      "vesk-crash: signal 6 base 0x0 pc 0x1" + std::string(5000, ' ') + "\n";
  output.Feed(ModuleStream::kStderr, overlong.data(), overlong.size());
  REQUIRE(output.crash_line(&crash));
  CHECK(crash.signal_number == 11);
}

TEST_CASE("a crash line is recognized past the bound of printed lines") {
  ModuleOutput output("m", 7, [](const std::string&) {});
  const std::string filler(100, 'x');
  for (uint64_t i = 0; i < kShownModuleLines + 10; ++i) {
    output.Feed(ModuleStream::kStderr, (filler + "\n").data(),
                filler.size() + 1);
  }
  const std::string line = "vesk-crash: signal 4 base 0x0 pc 0x10\n";
  output.Feed(ModuleStream::kStderr, line.data(), line.size());
  CrashLine crash;
  REQUIRE(output.crash_line(&crash));
  CHECK(crash.signal_number == 4);
}

__attribute__((noinline)) int SymbolizedHere(int value) {
  return value * 3 + 1;
}

int FirstObjectBias(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uint64_t*>(data) = info->dlpi_addr;
  return 1;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t got = readlink("/proc/self/exe", path, sizeof(path) - 1);
  REQUIRE(got > 0);
  return std::string(path, static_cast<size_t>(got));
}

TEST_CASE("crash addresses are named by function and source line") {
  const std::string addr2line = FindOnPath("addr2line");
  if (addr2line.empty()) {
    MESSAGE("skipped: addr2line (binutils) is not on PATH");
    return;
  }
  CHECK(SymbolizedHere(2) == 7);
  uint64_t bias = 0;
  dl_iterate_phdr(FirstObjectBias, &bias);
  CrashLine crash;
  crash.signal_number = 11;
  crash.base = bias;
  const uint64_t function =
      reinterpret_cast<uint64_t>(reinterpret_cast<void*>(&SymbolizedHere));
  // As the interrupted instruction, and as a return address (looked up one
  // byte back); then one outside the program.
  crash.addresses = {function, function + 1, 8};
  const std::vector<CrashFrame> frames =
      SymbolizeCrash(addr2line, SelfPath(), crash, 10000);
  REQUIRE(frames.size() == 3);
  for (size_t i = 0; i < 2; ++i) {
    CAPTURE(i);
    CHECK(frames[i].address == crash.addresses[i]);
    CHECK(frames[i].function.find("SymbolizedHere") != std::string::npos);
    CHECK(frames[i].location.rfind("crash_report_test.cc:", 0) == 0);
  }
  CHECK(frames[2].function == "??");
  const std::string description = DescribeCrashFrames(frames, 2);
  CAPTURE(description);
  CHECK(description.find("SymbolizedHere") != std::string::npos);
  CHECK(description.find(" (crash_report_test.cc:") != std::string::npos);
  CHECK(description.find(" <- ") != std::string::npos);
  REQUIRE(description.size() > 7);
  CHECK(description.substr(description.size() - 7) == " <- ...");
  CHECK(DescribeCrashFrames(frames, 3).find(" <- 0x8") != std::string::npos);
}

TEST_CASE("a crash description names functions without their parameters") {
  struct Case {
    const char* function;
    const char* shown;
  };
  const Case kCases[] = {
      {"CrashNow()", "CrashNow"},
      {"main", "main"},
      {"ns::(anonymous namespace)::Stub(vesk::RpcRecord*, int)",
       "ns::(anonymous namespace)::Stub"},
      {"Thing::Get(std::pair<int, int>) const", "Thing::Get"},
      {"void Apply<int>(int (*)(int))", "void Apply<int>"},
      {"broken)", "broken)"},
      {"(odd)", "(odd)"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.function);
    CrashFrame frame;
    frame.function = c.function;
    frame.location = "file.cc:3";
    CHECK(DescribeCrashFrames({frame}, 8) ==
          std::string(c.shown) + " (file.cc:3)");
  }
  CHECK(DescribeCrashFrames({}, 8).empty());
  // Parameters past the cut of a shown name still come off.
  CrashFrame long_parameters;
  long_parameters.function =
      "ns::Stub(" + std::string(300, 'x') + ", int) const";
  CHECK(DescribeCrashFrames({long_parameters}, 8) == "ns::Stub");
}

TEST_CASE("a crash's log lines are escaped, one a frame") {
  CrashFrame frame;
  frame.address = 0x10;
  frame.function = "Bad\x1b[2Jname()";
  frame.location = "f.cc:1";
  const std::vector<std::string> lines =
      CrashLogLines("m\x07 7", 11, {frame, CrashFrame{0x20, "??", ""}});
  REQUIRE(lines.size() == 3);
  CHECK(lines[0] == "vesk-host: m\\x07 7 stack at signal 11:\n");
  CHECK(lines[1] ==
        "vesk-host: m\\x07 7   #0 0x10 Bad\\x1b[2Jname() (f.cc:1)\n");
  CHECK(lines[2] == "vesk-host: m\\x07 7   #1 0x20 ??\n");
}

TEST_CASE("a crash that cannot be symbolized keeps its addresses") {
  CrashLine crash;
  crash.signal_number = 11;
  crash.addresses = {0x1234, 0x5678};
  // Not an ELF file; a relative path; no addr2line at all.
  char garbage_path[] = "/tmp/vesk-crash-report-XXXXXX";
  const int desc = mkstemp(garbage_path);
  REQUIRE(desc >= 0);
  REQUIRE(write(desc,
                "\x7f"
                "ELF garbage",
                12) == 12);
  close(desc);
  struct Case {
    const char* name;
    std::string addr2line;
    std::string executable;
  };
  const std::string addr2line = FindOnPath("addr2line");
  const Case kCases[] = {
      {"garbage executable", addr2line, garbage_path},
      {"missing executable", addr2line, "/nonexistent/module"},
      {"relative executable", addr2line, "module"},
      {"no addr2line", "/nonexistent/addr2line", SelfPath()},
      {"no addr2line path", "", SelfPath()},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    const std::vector<CrashFrame> frames =
        SymbolizeCrash(c.addr2line, c.executable, crash, 10000);
    REQUIRE(frames.size() == 2);
    CHECK(frames[0].function == "??");
    CHECK(DescribeCrashFrames(frames, 8) == "0x1234 <- 0x5678");
  }
  unlink(garbage_path);
}

// Writes |script| as an executable shell script; returns its path.
std::string FakeSymbolizer(const std::string& script) {
  char path[] = "/tmp/vesk-fake-addr2line-XXXXXX";
  const int desc = mkstemp(path);
  REQUIRE(desc >= 0);
  const std::string text = "#!/bin/sh\n" + script + "\n";
  REQUIRE(write(desc, text.data(), text.size()) ==
          static_cast<ssize_t>(text.size()));
  close(desc);
  REQUIRE(chmod(path, 0700) == 0);
  return path;
}

// The files of /tmp whose paths start with |prefix| ("/tmp/...").
std::vector<std::string> FilesNamed(const std::string& prefix) {
  std::vector<std::string> files;
  if (DIR* dir = opendir("/tmp")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string path = std::string("/tmp/") + entry->d_name;
      if (path.rfind(prefix, 0) == 0) files.push_back(path);
    }
    closedir(dir);
  }
  return files;
}

TEST_CASE("only two crashes are looked up at once") {
  CrashLine crash;
  crash.signal_number = 11;
  crash.addresses = {0x1234};
  // Each busy one says it runs, then waits to be let go.
  const std::string busy = FakeSymbolizer(
      "touch \"$0.running.$$\"; while [ ! -e \"$0.go\" ]; do sleep 0.02; "
      "done; printf 'busy\\n??:0\\n'");
  const std::string quick = FakeSymbolizer("printf 'quick\\n??:0\\n'");
  std::vector<std::string> busy_names(2);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < busy_names.size(); ++i) {
    threads.emplace_back([&, i] {
      busy_names[i] =
          SymbolizeCrash(busy, SelfPath(), crash, 60000)[0].function;
    });
  }
  // Until both run.
  const std::string running_prefix = busy + ".running.";
  for (int round = 0; round < 3000 && FilesNamed(running_prefix).size() < 2;
       ++round) {
    usleep(10 * 1000);
  }
  CHECK(SymbolizeCrash(quick, SelfPath(), crash, 10000)[0].function == "??");
  const int go = open((busy + ".go").c_str(), O_WRONLY | O_CREAT, 0600);
  REQUIRE(go >= 0);
  close(go);
  for (std::thread& thread : threads) thread.join();
  CHECK(busy_names[0] == "busy");
  CHECK(busy_names[1] == "busy");
  // The places are free again.
  CHECK(SymbolizeCrash(quick, SelfPath(), crash, 10000)[0].function == "quick");
  for (const std::string& file : FilesNamed(running_prefix)) {
    unlink(file.c_str());
  }
  unlink((busy + ".go").c_str());
  unlink(busy.c_str());
  unlink(quick.c_str());
}

TEST_CASE("addr2line is bounded in memory, time and output") {
  CrashLine crash;
  crash.signal_number = 11;
  crash.addresses = {0x1234};
  // Stand-ins for an addr2line that a crafted executable drives wild; each
  // ignores its arguments.
  struct Case {
    const char* name;
    const char* script;
    const char* function;  // expected; nullptr: the limit it reported
  };
  const Case kCases[] = {
      {"memory", "printf '%s\\n??:0\\n' \"$(ulimit -v)\"", nullptr},
      {"hangs", "exec sleep 60", "??"},
      {"floods", "exec yes", "??"},
  };
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.name));
    const std::string path = FakeSymbolizer(c.script);
    const std::vector<CrashFrame> frames =
        SymbolizeCrash(path, SelfPath(), crash, 300);
    unlink(path.c_str());
    REQUIRE(frames.size() == 1);
    if (c.function != nullptr) {
      CHECK(frames[0].function == c.function);
    } else {
      // In KiB; at most the symbolizer's gigabyte.
      const std::string& limit = frames[0].function;
      REQUIRE(!limit.empty());
      REQUIRE(limit.find_first_not_of("0123456789") == std::string::npos);
      CHECK(std::stoull(limit) <= 1024ull * 1024);
    }
  }
}

TEST_CASE("an executable replaced since its start is not looked up") {
  CrashLine crash;
  crash.signal_number = 11;
  crash.addresses = {0x1234};
  const std::string symbolizer = FakeSymbolizer("printf 'named\\n??:0\\n'");
  // Scripts stand in for the module's executable: only their identity
  // matters here.
  const std::string executable = FakeSymbolizer("exit 0");
  const ExecutableIdentity launched = IdentifyExecutable(executable);
  REQUIRE(launched.known);
  CHECK(SymbolizeCrash(symbolizer, executable, crash, 10000, launched)[0]
            .function == "named");
  // A rebuild puts a new file at the path.
  const std::string rebuilt = FakeSymbolizer("exit 1");
  REQUIRE(rename(rebuilt.c_str(), executable.c_str()) == 0);
  CHECK(SymbolizeCrash(symbolizer, executable, crash, 10000, launched)[0]
            .function == "??");
  unlink(executable.c_str());
  CHECK(SymbolizeCrash(symbolizer, executable, crash, 10000, launched)[0]
            .function == "??");
  unlink(symbolizer.c_str());
}

}  // namespace
}  // namespace vesk_host

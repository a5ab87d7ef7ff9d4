// Tests of module confinement with real module processes: the syscall
// filter and no_new_privs as /proc shows them, the working directory, the
// environment and the limits the host sets, and a module that tries what
// the filter forbids (both flavours; under qemu-i386 the filter does not
// reach the kernel, so there only the host's part holds).
#include <doctest/doctest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <errno.h>
#include <linux/audit.h>
#include <sched.h>
#include <sys/syscall.h>

#include "host/sandbox_filter.h"
#include "host/limits.h"
#include "host/module_confinement.h"
#include "host/module_session.h"
#include "platform/testing/bpf_runner.h"

namespace vesk_host {
namespace {

struct Flavour {
  const char* module;
};

// The tests that loop over this list run once per module binary; the i386 one takes part only in
// builds that define the macro.
const Flavour kFlavours[] = {
    {"confined_test_module"},
#if defined(VESK_HOST_TEST_I386)
    {"confined_test_module_i386"},
#endif
};

std::string BinPath(const std::string& name) {
  // Without VESK_BIN_DIR the binaries are looked for in the current directory, as in
  // "./confined_test_module".
  const char* dir = getenv("VESK_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// The sanitizer build's modules do not arm the filter (the leak checker
// traces the process at exit).
bool FilterBuilt() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

// Reads to the end of the stream and does not ask for a size first, since files in /proc report a
// size of 0. A file that cannot be opened gives an empty string, so the checks on its contents
// fail.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value of "Name:" in /proc/<pid>/status.
std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream lines(
      ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(lines, line)) {
    // The colon is part of the comparison, so "Seccomp" does not also match a longer name such as
    // "Seccomp_filters".
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      // The search starts behind the colon and skips the tab: "NoNewPrivs:" followed by a tab and
      // 1 gives "1".
      size_t start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

// The soft limit column of one line of /proc/<pid>/limits.
std::string SoftLimit(pid_t pid, const std::string& name) {
  std::istringstream lines(
      ReadFile("/proc/" + std::to_string(pid) + "/limits"));
  std::string line;
  while (std::getline(lines, line)) {
    // These labels contain spaces and end without a colon, so the caller must pass the whole
    // label. For "Max open files" the first 14 characters are cut off, and the next word is the
    // soft limit.
    if (line.compare(0, name.size(), name) == 0) {
      std::istringstream fields(line.substr(name.size()));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  return "";
}

// The kernel separates the variables with null bytes. For "A=1" and "B=2", each followed by its
// null, the raw text has 8 bytes and the loop ends with start at 8, without an empty third entry.
std::vector<std::string> Environment(pid_t pid) {
  std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    // A last variable without its null byte is still taken, up to the end of the text.
    if (end == std::string::npos) end = raw.size();
    variables.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return variables;
}

// A started and initialized module process. The constructor uses REQUIRE, so a test body never
// sees one that failed to start, and the session ends with the object.
struct Module {
  std::unique_ptr<ModuleSession> session;

  Module(const std::string& name, const ModuleConfinement& confinement) {
    SessionOptions options;
    options.launch.module_path = BinPath(name);
    // The output is not passed on; the tests read it through stderr_text.
    options.launch.forward_stderr = false;
    options.launch.confinement = confinement;
    options.browser.report_faults_on_stderr = false;
    std::string error;
    session = ModuleSession::Start(options, &error);
    CAPTURE(error);
    REQUIRE(session.get() != nullptr);
    // Starting from -1, a result that was never filled in cannot pass for the 0 required below.
    int32_t pid = 0, init_result = -1;
    // The call has to go through and the module's own result has to be 0; either can fail without
    // the other.
    REQUIRE(browser().InitializeModule(UpcallMode::kServed, &pid,
                                       &init_result) == vesk::SRPC_OK);
    REQUIRE(init_result == 0);
  }
  BrowserHost& browser() { return session->browser(); }
  pid_t pid() { return session->process().pid(); }
  // The probe name reaches the module as an instance argument. Each call takes a new instance id,
  // so one module can be given several probes in turn.
  vesk::VeskSrpcError Create(const char* probe, bool* created) {
    return browser().DidCreate(browser().CreateInstanceId(), {{"probe", probe}},
                               created);
  }
};

TEST_CASE(
    "a module runs filtered, in its own empty directory, with a "
    "minimal environment and its limits") {
  // These are set before the module starts because its environment is derived from the host's. The
  // first must be kept, the second dropped, and the third must not get through with this value
  // although its name begins with VESK.
  REQUIRE(setenv("VESK_CONFINEMENT_TEST_MARK", "kept", 1) == 0);
  REQUIRE(setenv("CONFINEMENT_TEST_OTHER", "dropped", 1) == 0);
  REQUIRE(setenv("VESK_SYSCALL_FILTER", "off", 1) == 0);
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    ModuleConfinement confinement;
    confinement.memory_mb = 768;
    confinement.open_files = 100;
    // Declared outside the block so that the path is still known after the module object is gone.
    std::string directory;
    {
      Module module(flavour.module, confinement);
      const bool emulated = module.session->process().emulated();
      const pid_t pid = module.pid();
      // In /proc a NoNewPrivs of 1 means the flag is set. For Seccomp, 0 means no filter and 2
      // means filter mode.
      CHECK(StatusField(pid, "NoNewPrivs") == "1");
      // Under the emulator the filter is the host's, on the emulator.
      CHECK(StatusField(pid, "Seccomp") ==
            (FilterBuilt() || emulated ? "2" : "0"));

      directory = module.session->process().work_directory();
      REQUIRE_FALSE(directory.empty());
      std::vector<char> cwd(4096);
      // readlink adds no terminator, so the string is built from the returned length.
      ssize_t length =
          readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(),
                   cwd.data(), cwd.size() - 1);
      REQUIRE(length > 0);
      CHECK(std::string(cwd.data(), static_cast<size_t>(length)) == directory);
      struct stat info;
      REQUIRE(stat(directory.c_str(), &info) == 0);
      // The mask drops the file type bits and leaves the permissions: access for the owner alone.
      CHECK((info.st_mode & 0777) == 0700);

      for (const std::string& variable : Environment(pid)) {
        CAPTURE(variable);
        // Nothing else may appear: this loop catches unexpected variables, while the has() checks
        // below catch those that are lacking.
        CHECK((variable == "LANG=C" || variable.compare(0, 4, "VESK") == 0));
        CHECK(variable != "VESK_SYSCALL_FILTER=off");
      }
      std::vector<std::string> environment = Environment(pid);
      auto has = [&](const std::string& variable) {
        for (const std::string& v : environment) {
          if (v == variable) return true;
        }
        return false;
      };
      CHECK(has("LANG=C"));
      CHECK(has("VESK_CONFINEMENT_TEST_MARK=kept"));
      // Comparing with emulated tests both directions: the variable must be there under the
      // emulator and must be absent without it.
      CHECK(has("VESK_SYSCALL_FILTER=if-supported") == emulated);

      // The emulator needs address space of its own on top of the module's. /proc shows bytes, so
      // 768 MB without the emulator is expected as 805306368.
      const int64_t memory_mb = emulated ? 768 + kEmulatorAddressSpaceMb : 768;
      // The sanitizer build leaves the address space unlimited (its
      // modules reserve shadow memory beyond any such limit).
      CHECK(SoftLimit(pid, "Max address space") ==
            (FilterBuilt() ? std::to_string(memory_mb * 1024 * 1024)
                           : std::string("unlimited")));
      CHECK(SoftLimit(pid, "Max open files") == "100");
      CHECK(module.session->Shutdown(20000));
    }
    struct stat info;
    // A failing stat shows that the work directory went away with the session.
    CHECK(stat(directory.c_str(), &info) != 0);
  }
  // The environment belongs to the whole test process, so later tests would otherwise start their
  // modules with these values.
  unsetenv("VESK_CONFINEMENT_TEST_MARK");
  unsetenv("CONFINEMENT_TEST_OTHER");
  unsetenv("VESK_SYSCALL_FILTER");
}

// One instance makes all the attempts, and the module writes one "probe name: result" line for
// each to its standard error. The test judges those lines after shutdown.
TEST_CASE("every forbidden attempt fails and the module keeps serving") {
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    Module module(flavour.module, ModuleConfinement());
    const bool emulated = module.session->process().emulated();
    // True only where the module's own filter is in force; the emulated case is judged separately
    // by refused_emulated.
    const bool filtered = FilterBuilt() && !emulated;
    bool created = false;
    REQUIRE(module.Create("all", &created) == vesk::SRPC_OK);
    CHECK(created);
    // Still serving: another instance, then an orderly shutdown.
    created = false;
    REQUIRE(module.Create("none", &created) == vesk::SRPC_OK);
    CHECK(created);
    CHECK(module.session->Shutdown(20000));
    // Read after the shutdown, when the module has finished writing.
    const std::string text = module.session->process().stderr_text();
    CAPTURE(text);
    struct Probe {
      const char* name;
      // Refused also under the emulator, whose own filter refuses new
      // sockets and processes but not files or descriptors.
      bool refused_emulated;
    };
    // Under the emulator, open and write only have to be reported; socket, connect and fork must
    // be refused there too.
    const Probe kProbes[] = {{"open", false},
                             {"socket", true},
                             {"connect", true},
                             {"fork", true},
                             {"write", false}};
    for (const Probe& probe : kProbes) {
      CAPTURE(std::string(probe.name));
      const std::string line = std::string("probe ") + probe.name + ": ";
      // Required in every build, so an attempt that was never made cannot count as refused.
      REQUIRE(text.find(line) != std::string::npos);
      if (filtered || (emulated && probe.refused_emulated)) {
        // The line break is part of the search, so EPERM must be the complete result.
        CHECK(text.find(line + "EPERM\n") != std::string::npos);
      }
    }
    // The refusals must come back as errors: a module killed on the way would not report an exit
    // status of 0.
    CHECK(module.session->process().DescribeExit() == "exited with status 0");
  }
}

TEST_CASE("a module that executes a program is killed by the filter") {
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    Module module(flavour.module, ModuleConfinement());
    // The sanitizer build's x86-64 modules run without their filter; the
    // emulator's filter is the host's and holds there too.
    if (!FilterBuilt() && !module.session->process().emulated()) continue;
    bool created = false;
    // The process dies while the call is open, so the host gets an error and no answer about the
    // instance.
    CHECK(module.Create("exec", &created) != vesk::SRPC_OK);
    // The output and the way the process ended are examined only after it is gone.
    REQUIRE(module.session->process().WaitForExit(20000));
    const std::string text = module.session->process().stderr_text();
    CAPTURE(text);
    CHECK(text.find("probe exec: trying\n") != std::string::npos);
    // The first and last occurrence being the same means there is a single such line: the attempt
    // was announced, and no result followed it.
    CHECK(text.find("probe exec: ") == text.rfind("probe exec: "));
    // Signal 31 is SIGSYS on x86, which the kernel sends when a filter kills the process.
    CHECK(module.session->process().DescribeExit() ==
          "killed by signal 31 (Bad system call)");
  }
}

TEST_CASE("without the filter the same attempts succeed") {
  // The debugging switch reaches the module and shows what the filter
  // prevents: the file opens and the write to standard input succeeds.
  ModuleConfinement confinement;
  // This is the one setting changed from the defaults, so the different outcome comes from the
  // filter. The outcome also shows that the probes can succeed, without which a refusal would
  // prove little.
  confinement.syscall_filter = false;
  Module module("confined_test_module", confinement);
  CHECK(StatusField(module.pid(), "Seccomp") == "0");
  bool created = false;
  REQUIRE(module.Create("all", &created) == vesk::SRPC_OK);
  CHECK(module.session->Shutdown(20000));
  const std::string text = module.session->process().stderr_text();
  CAPTURE(text);
  CHECK(text.find("probe open: ok\n") != std::string::npos);
  CHECK(text.find("probe write: ok\n") != std::string::npos);
  // The module has to say that it runs unfiltered, so the switch cannot take effect unnoticed.
  CHECK(text.find("syscall filter off") != std::string::npos);
}

TEST_CASE("the default descriptor limit leaves room for every image") {
  // Descriptors 0-3, the connection, the upcall channel and audio sockets
  // besides the images the host lets a module hold.
  CHECK(ModuleConfinement().open_files >= kMaxModuleDescriptors + 64);
}

TEST_CASE("the module environment keeps only VESK variables and LANG=C") {
  // Built like environ, with a null pointer at the end. PATH and HOME must be dropped, the
  // relative log path must be placed under the work directory, and the entry without an equals
  // sign must vanish although it begins with VESK.
  const char* const kHost[] = {"PATH=/usr/bin",     "HOME=/root",
                               "VESK_SRPC_DEBUG=1", "VESKLOG=logs/module.log",
                               "VESKVERBOSITY=2",   "VESK_SYSCALL_FILTER=off",
                               "VESKNOEQUALS",      nullptr};
  struct Case {
    bool emulated;
    bool syscall_filter;
    const char* filter_variable;  // null: none
  };
  // The host's own value of the filter variable is never what decides. With the filter wanted, the
  // variable appears only under the emulator; with it unwanted, "off" is passed in both cases.
  const Case kCases[] = {
      {false, true, nullptr},
      {true, true, "VESK_SYSCALL_FILTER=if-supported"},
      {false, false, "VESK_SYSCALL_FILTER=off"},
      {true, false, "VESK_SYSCALL_FILTER=off"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.emulated);
    CAPTURE(c.syscall_filter);
    // The vectors are compared element by element, so the order counts too: LANG first, then the
    // kept variables in the host's order, and the filter variable last.
    std::vector<std::string> expected = {"LANG=C", "VESK_SRPC_DEBUG=1",
                                         "VESKLOG=/work/dir/logs/module.log",
                                         "VESKVERBOSITY=2"};
    if (c.filter_variable != nullptr) expected.push_back(c.filter_variable);
    CHECK(ModuleEnvironment(kHost, c.emulated, c.syscall_filter, "/work/dir") ==
          expected);
  }
  // An absolute log path stays as it is, even though a work directory is given.
  const char* const kAbsoluteLog[] = {"VESKLOG=/var/log/m.log", nullptr};
  CHECK(ModuleEnvironment(kAbsoluteLog, false, true, "/x") ==
        std::vector<std::string>{"LANG=C", "VESKLOG=/var/log/m.log"});
}

TEST_CASE(
    "a module directory is fresh, private and removed with its "
    "contents") {
  std::string error;
  // An empty path is the sign of failure, with the reason in error.
  std::string directory = MakeModuleDirectory(&error);
  REQUIRE_FALSE(directory.empty());
  struct stat info;
  REQUIRE(stat(directory.c_str(), &info) == 0);
  CHECK((info.st_mode & 0777) == 0700);
  // Left-overs, and a link that must not be followed out of it.
  std::string outside = MakeModuleDirectory(&error);
  REQUIRE_FALSE(outside.empty());
  std::ofstream(outside + "/keep") << "x";
  REQUIRE(mkdir((directory + "/sub").c_str(), 0700) == 0);
  std::ofstream(directory + "/sub/file") << "x";
  // If removal followed this link, it would delete the "keep" file in the other directory. The
  // check after RemoveModuleDirectory shows that only the link itself goes.
  REQUIRE(symlink(outside.c_str(), (directory + "/link").c_str()) == 0);
  RemoveModuleDirectory(directory);
  CHECK(stat(directory.c_str(), &info) != 0);
  CHECK(stat((outside + "/keep").c_str(), &info) == 0);
  // The second directory is not part of the first, so it needs its own removal, which also covers
  // a directory with a plain file in it.
  RemoveModuleDirectory(outside);
  CHECK(stat(outside.c_str(), &info) != 0);
}

// Runs the filter as an ordinary function on a made-up call, without installing it in the kernel,
// so a verdict to kill is just a number to compare. Only the first argument is set; the others are
// zero.
uint32_t RunEmulatorFilter(const std::vector<sock_filter>& program, int number,
                           uint64_t first_argument) {
  seccomp_data data;
  memset(&data, 0, sizeof(data));
  data.arch = AUDIT_ARCH_X86_64;
  data.nr = number;
  data.args[0] = first_argument;
  uint32_t verdict = 0;
  REQUIRE(vesk::RunBpfProgram(program, data, &verdict));
  return verdict;
}

TEST_CASE(
    "the emulator's filter allows one exec and refuses new sockets "
    "and processes") {
  // A seccomp filter sees argument values and cannot read the memory they point to. The permitted
  // exec is therefore recognised by the address of this string, which must stay the same from
  // building the filter to running the cases.
  static const char kPath[] = "/usr/bin/qemu-i386";
  const uint64_t path = reinterpret_cast<uintptr_t>(kPath);
  SandboxFilterOptions options;
  options.program = SandboxedProgram::kEmulator;
  options.exec_path = kPath;
  options.own_pid = 2;
  const std::vector<sock_filter> program = BuildSandboxFilter(options);
  const uint32_t kAllow = SECCOMP_RET_ALLOW;
  const uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  // The low 16 bits of this verdict carry the errno that the caller gets, so a refused call fails
  // and the process goes on.
  const uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
  // The flags of a new thread in the same process. A clone with only SIGCHLD, as in the case
  // below, starts a separate process and must be refused.
  const uint64_t kThread = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND |
                           CLONE_THREAD | CLONE_SYSVSEM | CLONE_SETTLS;
  struct Case {
    const char* name;
    int number;
    uint64_t first_argument;
    uint32_t verdict;
  };
  // BPF loads 32 bits at a time, so the low-half case makes sure that the upper half of the
  // address is compared as well; it needs kPath to lie above 4 GiB. clone3 keeps its flags in
  // memory, out of the filter's reach, and ENOSYS makes a C library fall back to clone. Bit
  // 0x40000000 marks an x32 call.
  const Case kCases[] = {
      {"exec of the emulator", SYS_execve, path, kAllow},
      {"exec of another path", SYS_execve, path + 1, kKill},
      {"exec, same low half", SYS_execve, (path & 0xffffffffu), kKill},
      {"exec from guest memory", SYS_execve, 0x08048000u, kKill},
      {"execveat", SYS_execveat, 0, kKill},
      {"ptrace", SYS_ptrace, 0, kKill},
      {"process_vm_writev", SYS_process_vm_writev, 0, kKill},
      {"socket", SYS_socket, 2, kRefuse},
      {"connect", SYS_connect, 3, kRefuse},
      {"bind", SYS_bind, 3, kRefuse},
      {"fork", SYS_fork, 0, kRefuse},
      {"clone of a process", SYS_clone, SIGCHLD, kRefuse},
      {"clone of a thread", SYS_clone, kThread, kAllow},
      {"clone3", SYS_clone3, 0, SECCOMP_RET_ERRNO | ENOSYS},
      {"openat", SYS_openat, 0, kAllow},
      {"mmap", SYS_mmap, 0, kAllow},
      {"accept4", SYS_accept4, 3, kAllow},
      {"sendmsg", SYS_sendmsg, 4, kAllow},
      {"x32 read", 0x40000000, 0, kKill},
  };
  for (const Case& c : kCases) {
    CAPTURE(std::string(c.name));
    CHECK(RunEmulatorFilter(program, c.number, c.first_argument) == c.verdict);
  }
  // Call numbers differ between architectures, so a call marked as i386 must be killed and not be
  // judged by the x86-64 numbers.
  seccomp_data foreign;
  memset(&foreign, 0, sizeof(foreign));
  foreign.arch = AUDIT_ARCH_I386;
  uint32_t verdict = 0;
  REQUIRE(vesk::RunBpfProgram(program, foreign, &verdict));
  CHECK(verdict == kKill);
}

}  // namespace
}  // namespace vesk_host

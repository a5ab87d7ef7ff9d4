// Tests of module confinement with real module processes: the host's and
// the module's syscall filters and no_new_privs as /proc shows them, the
// working directory, the environment and the limits the host sets, and a
// module that tries what the filters forbid (both flavours; under qemu-i386
// the module's own filter does not reach the kernel, so there only the
// host's holds). The host's layers against a module that never arms its
// filter are tested in sandbox_test.cc.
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

#include "host/base/limits.h"
#include "host/module/module_confinement.h"
#include "host/module/module_sandbox.h"
#include "host/browser/module_session.h"
#include "host/testing/module_session_test_support.h"
#include "host/testing/proc_status_test_support.h"
#include "host/module/sandbox_filter.h"
#include "platform/testing/bpf_runner.h"

namespace vesk_host {
namespace {

// Starts real module processes and judges them from outside: by what /proc shows while they live,
// and by the probe lines on their stderr and their exit description once they have ended. A Module
// launches and initializes its process on construction; Create then passes a probe name as an
// instance attribute, and the module makes the named attempt while it answers DidCreate. What a
// test may expect depends on FilterBuilt() and on whether the process is emulated. The later cases
// start no process: they check the environment and directory helpers directly and run the host's
// filter program over hand-made system calls.
struct Flavour {
  const char* module;
};

// Program names that BinPath resolves. The tests loop over this table and capture the name, so a
// failure says which flavour broke; the i386 entry exists only in builds that define the macro.
const Flavour kFlavours[] = {
    {"confined_test_module"},
#if defined(VESK_HOST_TEST_I386)
    {"confined_test_module_i386"},
#endif
};

using module_session_test::BinPath;

// The sanitizer build's modules do not arm the filter (the leak checker
// traces the process at exit).
bool FilterBuilt() {
#if defined(__SANITIZE_ADDRESS__)
  // Callers combine this with emulated(): false lowers the expected filter count from 2 to 1 and
  // makes the expected address space limit "unlimited".
  return false;
#else
  return true;
#endif
}

using proc_status_test::ReadFile;
using proc_status_test::StatusField;

// The soft limit column of one line of /proc/<pid>/limits.
std::string SoftLimit(pid_t pid, const std::string& name) {
  std::istringstream lines(
      ReadFile("/proc/" + std::to_string(pid) + "/limits"));
  std::string line;
  while (std::getline(lines, line)) {
    // Limit names contain spaces, so the line cannot simply be split into fields: the name is
    // matched as a prefix and cut off, and the first field left is the soft limit. "Max open files
    // 100  200  files" gives "100".
    if (line.compare(0, name.size(), name) == 0) {
      std::istringstream fields(line.substr(name.size()));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  // No line carried that name. The empty string equals none of the expected values, so a misspelt
  // name fails its check instead of passing.
  return "";
}

// Splits /proc/<pid>/environ, whose entries end in NUL, into "NAME=value" strings. For
// "A=1\0B=2\0" the entries start at 0 and 4, and the loop ends when start reaches the size, 8.
std::vector<std::string> Environment(pid_t pid) {
  std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    // A last entry without its NUL runs to the end of the data; start then becomes size + 1, which
    // ends the loop too.
    if (end == std::string::npos) end = raw.size();
    variables.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return variables;
}

// A started module that has already been through Initialize, so a test can call Create at once.
// Its destruction ends the session, which is why one test puts it in an inner block.
struct Module : module_session_test::StartedModule {
  Module(const std::string& name, const ModuleConfinement& confinement)
      : StartedModule(BinPath(name), Confined(confinement)) {
    Initialize();
  }
  // Static because it runs while the base class's argument is being built, before this object's
  // own part exists. Options other than the confinement keep their defaults.
  static SessionOptions Confined(const ModuleConfinement& confinement) {
    SessionOptions options;
    options.launch.confinement = confinement;
    return options;
  }
  pid_t pid() { return session->process().pid(); }
  // Takes a new instance id on each call, so one module can be probed several times. The result
  // tells whether the call got through, |created| what the module answered; a test that expects
  // success has to check both.
  vesk::VeskSrpcError Create(const char* probe, bool* created) {
    return browser().DidCreate(browser().state().CreateInstanceId(),
                               {{"probe", probe}}, created);
  }
};

TEST_CASE(
    "a module runs filtered, in its own empty directory, with a "
    "minimal environment and its limits") {
  // Set before any module starts, because the child's environment is derived from this process's.
  // The three cover a variable to keep, one to drop, and one that has the kept prefix but whose
  // value must not be passed on.
  REQUIRE(setenv("VESK_CONFINEMENT_TEST_MARK", "kept", 1) == 0);
  REQUIRE(setenv("CONFINEMENT_TEST_OTHER", "dropped", 1) == 0);
  REQUIRE(setenv("VESK_SYSCALL_FILTER", "off", 1) == 0);
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    ModuleConfinement confinement;
    confinement.memory_mb = 768;
    confinement.open_files = 100;
    // Declared outside the inner block because the path is checked again after the module is gone.
    std::string directory;
    {
      Module module(flavour.module, confinement);
      const bool emulated = module.session->process().emulated();
      const pid_t pid = module.pid();
      CHECK(StatusField(pid, "NoNewPrivs") == "1");
      // The host's filter always; the module's own stacked on it where
      // it can arm one (not under the emulator, not in the sanitizer
      // build).
      CHECK(StatusField(pid, "Seccomp") == "2");
      CHECK(StatusField(pid, "Seccomp_filters") ==
            (FilterBuilt() && !emulated ? "2" : "1"));
      // An empty effective set means no capability is in use; an empty bounding set means that
      // executing a file with capabilities cannot bring one back.
      CHECK(StatusField(pid, "CapEff") == "0000000000000000");
      CHECK(StatusField(pid, "CapBnd") == "0000000000000000");

      directory = module.session->process().work_directory();
      REQUIRE_FALSE(directory.empty());
      // Its working directory is the path inside its root (a tmpfs there);
      // on the host the same path is an empty directory.
      std::vector<char> cwd(4096);
      // readlink writes no NUL, so the string is built from the returned length. A failure returns
      // -1, which has to stop the test before the cast to size_t.
      ssize_t length =
          readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(),
                   cwd.data(), cwd.size() - 1);
      REQUIRE(length > 0);
      CHECK(std::string(cwd.data(), static_cast<size_t>(length)) == directory);
      struct stat info;
      REQUIRE(stat(directory.c_str(), &info) == 0);
      CHECK((info.st_mode & 0777) == 0700);

      for (const std::string& variable : Environment(pid)) {
        CAPTURE(variable);
        // The inner parentheses are needed: doctest cannot take apart an expression with || in it.
        CHECK((variable == "LANG=C" || variable.compare(0, 4, "VESK") == 0));
        // The prefix test above would accept this entry, so the host's own "off" has to be ruled
        // out separately.
        CHECK(variable != "VESK_SYSCALL_FILTER=off");
      }
      std::vector<std::string> environment = Environment(pid);
      // Compares whole "NAME=value" entries, so a right name with a wrong value does not count.
      auto has = [&](const std::string& variable) {
        for (const std::string& v : environment) {
          if (v == variable) return true;
        }
        return false;
      };
      CHECK(has("LANG=C"));
      CHECK(has("VESK_CONFINEMENT_TEST_MARK=kept"));
      // Comparing with emulated checks both directions: the entry must be there under the emulator
      // and must be absent without it.
      CHECK(has("VESK_SYSCALL_FILTER=if-supported") == emulated);

      // The emulator needs address space of its own on top of the guest's, so its limit is raised
      // by a constant. Without it, 768 MB is expected as 768 * 1024 * 1024 = 805306368, since
      // /proc gives this limit in bytes.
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
    // The directory must disappear with the session, so stat has to fail here.
    CHECK(stat(directory.c_str(), &info) != 0);
  }
  // The environment belongs to the whole test process; left set, these would reach modules started
  // by later tests.
  unsetenv("VESK_CONFINEMENT_TEST_MARK");
  unsetenv("CONFINEMENT_TEST_OTHER");
  unsetenv("VESK_SYSCALL_FILTER");
}

// The refusals are errors returned to the module, not kills, so DidCreate still succeeds and each
// outcome can be read from a "probe <name>: <result>" line on stderr.
TEST_CASE("every forbidden attempt fails and the module keeps serving") {
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    Module module(flavour.module, ModuleConfinement());
    const bool emulated = module.session->process().emulated();
    // True only where the module's own filter reaches the kernel; otherwise just the host's filter
    // and its file system confinement are at work.
    const bool filtered = FilterBuilt() && !emulated;
    bool created = false;
    REQUIRE(module.Create("all", &created) == vesk::SRPC_OK);
    CHECK(created);
    // Still serving: another instance, then an orderly shutdown.
    created = false;
    REQUIRE(module.Create("none", &created) == vesk::SRPC_OK);
    CHECK(created);
    CHECK(module.session->Shutdown(20000));
    // Read after Shutdown, so that output written up to the module's end is included.
    const std::string text = module.session->process().stderr_text();
    CAPTURE(text);
    struct Probe {
      const char* name;
      // Refused with EPERM by the host's filter too, so also under the
      // emulator (whose files the root and Landlock confine instead).
      bool refused_by_host;
    };
    const Probe kProbes[] = {{"open", false},
                             {"socket", true},
                             {"connect", true},
                             {"fork", true},
                             {"write", false}};
    for (const Probe& probe : kProbes) {
      CAPTURE(std::string(probe.name));
      const std::string line = std::string("probe ") + probe.name + ": ";
      // Required for each probe, even where no particular result is demanded: an attempt that
      // never ran must not pass unnoticed.
      REQUIRE(text.find(line) != std::string::npos);
      // Under the emulator, for example, socket, connect and fork must still give EPERM, while
      // open and write need only have been reported here. The newline in the pattern makes the
      // match cover the whole result.
      if (filtered || probe.refused_by_host) {
        CHECK(text.find(line + "EPERM\n") != std::string::npos);
      }
    }
    // With no filter refusing the open, the call gets as far as the file system, so the error has
    // to be one of the file system confinement's and not EPERM.
    if (!filtered) {
      // The file is not in the module's root (or, without namespaces,
      // Landlock refuses it).
      CHECK((text.find("probe open: ENOENT\n") != std::string::npos ||
             text.find("probe open: EACCES\n") != std::string::npos));
    }
    CHECK(module.session->process().DescribeExit() == "exited with status 0");
  }
}

TEST_CASE("a module that executes a program is killed by the filter") {
  for (const Flavour& flavour : kFlavours) {
    CAPTURE(std::string(flavour.module));
    Module module(flavour.module, ModuleConfinement());
    // The host's filter ends it wherever the module's own does not.
    bool created = false;
    // The process dies while the host is waiting for DidCreate's answer, so the call itself fails
    // and |created| says nothing.
    CHECK(module.Create("exec", &created) != vesk::SRPC_OK);
    // Waits instead of calling Shutdown, since no module is left to answer an orderly request.
    REQUIRE(module.session->process().WaitForExit(20000));
    const std::string text = module.session->process().stderr_text();
    CAPTURE(text);
    CHECK(text.find("probe exec: trying\n") != std::string::npos);
    // The first and the last match being the same means one probe line only: "trying" was written,
    // and no result followed because the exec never returned.
    CHECK(text.find("probe exec: ") == text.rfind("probe exec: "));
    // Signal 31 is SIGSYS on x86 Linux, which a process killed by a seccomp filter is reported to
    // have died of.
    CHECK(module.session->process().DescribeExit() ==
          "killed by signal 31 (Bad system call)");
  }
}

TEST_CASE("without the module's own filter the host's layers still hold") {
  // The debugging switch reaches the module; the file still is not in its
  // root, the host's filter still holds, and only the write to standard
  // input (which the module's filter refuses) succeeds.
  ModuleConfinement confinement;
  // Makes the host put VESK_SYSCALL_FILTER=off into the module's environment, as the table in the
  // environment test below shows.
  confinement.syscall_filter = false;
  Module module("confined_test_module", confinement);
  CHECK(StatusField(module.pid(), "Seccomp") == "2");
  CHECK(StatusField(module.pid(), "Seccomp_filters") == "1");
  bool created = false;
  REQUIRE(module.Create("all", &created) == vesk::SRPC_OK);
  CHECK(module.session->Shutdown(20000));
  const std::string text = module.session->process().stderr_text();
  CAPTURE(text);
  CHECK((text.find("probe open: ENOENT\n") != std::string::npos ||
         text.find("probe open: EACCES\n") != std::string::npos));
  CHECK(text.find("probe socket: EPERM\n") != std::string::npos);
  CHECK(text.find("probe fork: EPERM\n") != std::string::npos);
  // Also a control for the test of forbidden attempts: the same write succeeds here, so its EPERM
  // there comes from the module's own filter.
  CHECK(text.find("probe write: ok\n") != std::string::npos);
  CHECK(text.find("syscall filter off") != std::string::npos);
}

// Compares the two defaults with each other, so raising kMaxModuleDescriptors may require raising
// open_files too. Otherwise a module holding its full number of images could run out of
// descriptors for its sockets.
TEST_CASE("the default descriptor limit leaves room for every image") {
  // Descriptors 0-3, the connection, the upcall channel and audio sockets
  // besides the images the host lets a module hold.
  CHECK(ModuleConfinement().open_files >= kMaxModuleDescriptors + 64);
}

TEST_CASE("the module environment keeps only VESK variables and LANG=C") {
  // Laid out like environ, ending in null. It mixes names without the prefix, plain VESK entries,
  // a relative log path, the host's own filter switch, and an entry without "=", which is dropped
  // although its prefix fits.
  const char* const kHost[] = {"PATH=/usr/bin",     "HOME=/root",
                               "VESK_SRPC_DEBUG=1", "VESKLOG=logs/module.log",
                               "VESKVERBOSITY=2",   "VESK_SYSCALL_FILTER=off",
                               "VESKNOEQUALS",      nullptr};
  struct Case {
    bool emulated;
    bool syscall_filter;
    const char* filter_variable;  // null: none
  };
  // The switch follows from the two flags, not from the "off" in kHost: the first row expects none
  // at all. Turning the filter off wins over emulation, so the last row gives "off" and not
  // "if-supported".
  const Case kCases[] = {
      {false, true, nullptr},
      {true, true, "VESK_SYSCALL_FILTER=if-supported"},
      {false, false, "VESK_SYSCALL_FILTER=off"},
      {true, false, "VESK_SYSCALL_FILTER=off"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.emulated);
    CAPTURE(c.syscall_filter);
    // The vectors are compared in order: LANG=C first, the kept variables in the host's order, the
    // filter switch last. The relative log path is joined to the given directory, because the
    // module, running in a directory of its own, would resolve it elsewhere.
    std::vector<std::string> expected = {"LANG=C", "VESK_SRPC_DEBUG=1",
                                         "VESKLOG=/work/dir/logs/module.log",
                                         "VESKVERBOSITY=2"};
    if (c.filter_variable != nullptr) expected.push_back(c.filter_variable);
    CHECK(ModuleEnvironment(kHost, c.emulated, c.syscall_filter, "/work/dir") ==
          expected);
  }
  // An absolute log path must come through unchanged, with no trace of the directory "/x".
  const char* const kAbsoluteLog[] = {"VESKLOG=/var/log/m.log", nullptr};
  CHECK(ModuleEnvironment(kAbsoluteLog, false, true, "/x") ==
        std::vector<std::string>{"LANG=C", "VESKLOG=/var/log/m.log"});
}

TEST_CASE(
    "a module directory is fresh, private and removed with its "
    "contents") {
  std::string error;
  std::string directory = MakeModuleDirectory(&error);
  REQUIRE_FALSE(directory.empty());
  struct stat info;
  REQUIRE(stat(directory.c_str(), &info) == 0);
  CHECK((info.st_mode & 0777) == 0700);
  // Left-overs, and a link that must not be followed out of it.
  std::string outside = MakeModuleDirectory(&error);
  REQUIRE_FALSE(outside.empty());
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the removal starts.
  std::ofstream(outside + "/keep") << "x";
  REQUIRE(mkdir((directory + "/sub").c_str(), 0700) == 0);
  std::ofstream(directory + "/sub/file") << "x";
  // Removal has to delete the link itself. Were it to descend through it, outside/keep would
  // vanish and the check on that file below would fail.
  REQUIRE(symlink(outside.c_str(), (directory + "/link").c_str()) == 0);
  RemoveModuleDirectory(directory);
  CHECK(stat(directory.c_str(), &info) != 0);
  CHECK(stat((outside + "/keep").c_str(), &info) == 0);
  RemoveModuleDirectory(outside);
  CHECK(stat(outside.c_str(), &info) != 0);
}

// Builds the record the kernel would hand to a filter and returns the program's verdict for it.
// Fields that are not set stay zero, and a program that cannot be run ends the test instead of
// yielding a verdict.
uint32_t RunFilter(const std::vector<sock_filter>& program, uint32_t arch,
                   int number, uint64_t argument0, uint64_t argument1) {
  seccomp_data data;
  memset(&data, 0, sizeof(data));
  data.arch = arch;
  data.nr = number;
  data.args[0] = argument0;
  data.args[1] = argument1;
  uint32_t verdict = 0;
  REQUIRE(vesk::RunBpfProgram(program, data, &verdict));
  return verdict;
}

TEST_CASE(
    "the host's filter allows one exec, threads and the inherited sockets, "
    "and refuses the rest") {
  static const char kPath[] = "/usr/bin/qemu-i386";
  // A filter cannot read the string, only compare the pointer, so the rows vary the address: path
  // + 1 must be killed. The row with the same low half needs kPath to lie above 4 GiB, as in a
  // position-independent executable; it catches a comparison of just 32 of the 64 bits.
  const uint64_t path = reinterpret_cast<uintptr_t>(kPath);
  const uint32_t kAllow = SECCOMP_RET_ALLOW;
  const uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  const uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
  // ENOSYS makes the C library fall back from clone3 to clone. clone3 keeps its flags in memory,
  // where a filter cannot see them; clone passes them in a register.
  const uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;
  // Flags of a new thread in the same process. The fork-like row passes SIGCHLD alone, so the
  // verdict must depend on the flags and not on the call number.
  const uint64_t kThread = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND |
                           CLONE_THREAD | CLONE_SYSVSEM | CLONE_SETTLS;
  const uint32_t k64 = AUDIT_ARCH_X86_64;
  const uint32_t k32 = AUDIT_ARCH_I386;
  // The pid the filter is built for. Kill rows with 2 are allowed; 1, 0 and -1 are refused, since
  // the latter two address a whole group or every process.
  constexpr int kOwnPid = 2;
  struct Case {
    const char* name;
    uint32_t arch;
    int number;
    uint64_t argument0;
    uint64_t argument1;
    uint32_t verdict;
  };
  // Calls of an x86-64 module and of the emulator (the same table).
  const Case kX86_64Cases[] = {
      {"exec of the program", k64, SYS_execve, path, 0, kAllow},
      {"exec of another path", k64, SYS_execve, path + 1, 0, kKill},
      {"exec, same low half", k64, SYS_execve, (path & 0xffffffffu), 0, kKill},
      {"exec from guest memory", k64, SYS_execve, 0x08048000u, 0, kKill},
      {"execveat", k64, SYS_execveat, 0, 0, kKill},
      {"ptrace", k64, SYS_ptrace, 0, 0, kRefuse},
      {"process_vm_writev", k64, SYS_process_vm_writev, 0, 0, kRefuse},
      {"socket", k64, SYS_socket, 2, 0, kRefuse},
      {"socketpair", k64, SYS_socketpair, 1, 0, kRefuse},
      {"connect", k64, SYS_connect, 3, 0, kRefuse},
      {"bind", k64, SYS_bind, 3, 0, kRefuse},
      {"listen", k64, SYS_listen, 3, 0, kRefuse},
      {"mount", k64, SYS_mount, 0, 0, kRefuse},
      {"unshare", k64, SYS_unshare, 0, 0, kRefuse},
      {"fork", k64, SYS_fork, 0, 0, kRefuse},
      {"vfork", k64, SYS_vfork, 0, 0, kRefuse},
      {"clone of a process", k64, SYS_clone, SIGCHLD, 0, kRefuse},
      {"clone of a thread", k64, SYS_clone, kThread, 0, kAllow},
      {"clone3", k64, SYS_clone3, 0, 0, kNoSuchCall},
      {"kill of itself", k64, SYS_kill, kOwnPid, SIGABRT, kAllow},
      {"kill of another", k64, SYS_kill, 1, SIGKILL, kRefuse},
      {"kill of every process", k64, SYS_kill, static_cast<uint64_t>(-1),
       SIGKILL, kRefuse},
      {"kill of its group", k64, SYS_kill, 0, SIGKILL, kRefuse},
      {"tgkill of itself", k64, SYS_tgkill, kOwnPid, 3, kAllow},
      {"tgkill of another", k64, SYS_tgkill, 7, 7, kRefuse},
      {"tkill", k64, SYS_tkill, kOwnPid, SIGKILL, kRefuse},
      {"isatty", k64, SYS_ioctl, 2, 0x5401, kAllow},
      {"TIOCSTI", k64, SYS_ioctl, 1, 0x5412, kRefuse},
      {"openat", k64, SYS_openat, 0, 0, kAllow},
      {"mmap", k64, SYS_mmap, 0, 0, kAllow},
      {"accept4", k64, SYS_accept4, 3, 0, kAllow},
      {"sendmsg", k64, SYS_sendmsg, 4, 0, kAllow},
      {"sched_getaffinity", k64, SYS_sched_getaffinity, 0, 0, kAllow},
      {"x32 read", k64, 0x40000000, 0, 0, kKill},
      {"an i386 call", k32, 3, 0, 0, kKill},
  };
  // The emulator is itself an x86-64 process, so both kinds must give the same verdicts, including
  // the kill for a call made under the i386 convention.
  for (SandboxedProgram kind :
       {SandboxedProgram::kX86_64Module, SandboxedProgram::kEmulator}) {
    SandboxFilterOptions options;
    options.program = kind;
    options.exec_path = kPath;
    options.own_pid = kOwnPid;
    const std::vector<sock_filter> program = BuildSandboxFilter(options);
    // The x32 row carries the x86-64 architecture value and differs only in a high bit of the call
    // number, so checking the architecture alone would not stop it.
    for (const Case& c : kX86_64Cases) {
      CAPTURE(std::string(c.name));
      CHECK(RunFilter(program, c.arch, c.number, c.argument0, c.argument1) ==
            c.verdict);
    }
  }
  // A 32-bit module: its exec is the child's x86-64 call, everything after
  // it an i386 call.
  const Case kI386Cases[] = {
      {"the child's exec", k64, SYS_execve, path, 0, kAllow},
      {"another x86-64 exec", k64, SYS_execve, path + 8, 0, kKill},
      {"the child's error report", k64, SYS_write, 5, 0, kAllow},
      {"the child's exit", k64, SYS_exit_group, 127, 0, kAllow},
      {"another x86-64 call", k64, SYS_openat, 0, 0, kKill},
      {"an i386 exec", k32, 11, path, 0, kKill},
      {"i386 read", k32, 3, 0, 0, kAllow},
      {"i386 mmap2", k32, 192, 0, 0, kAllow},
      {"i386 thread clone", k32, 120, kThread, 0, kAllow},
      {"i386 fork", k32, 2, 0, 0, kRefuse},
      {"i386 kill of itself", k32, 37, kOwnPid, SIGABRT, kAllow},
      {"i386 kill of another", k32, 37, 1, SIGKILL, kRefuse},
      {"i386 socketcall accept4", k32, 102, 18, 0, kAllow},
      {"i386 socketcall sendmsg", k32, 102, 16, 0, kAllow},
      {"i386 socketcall socket", k32, 102, 1, 0, kRefuse},
      {"i386 socketcall connect", k32, 102, 3, 0, kRefuse},
      {"i386 socketcall socketpair", k32, 102, 8, 0, kRefuse},
      {"i386 socket", k32, 359, 1, 0, kRefuse},
      {"i386 ptrace", k32, 26, 0, 0, kRefuse},
      {"another convention", AUDIT_ARCH_AARCH64, 3, 0, 0, kKill},
  };
  SandboxFilterOptions options;
  // Here the filter has to tell two call tables apart: number 3 is read under i386, and 11 is an
  // exec that is killed even with the permitted path as its argument. Under socketcall, number
  // 102, the first argument selects the operation, so 18 is allowed while 1 is refused.
  options.program = SandboxedProgram::kI386Module;
  options.exec_path = kPath;
  options.own_pid = kOwnPid;
  const std::vector<sock_filter> program = BuildSandboxFilter(options);
  for (const Case& c : kI386Cases) {
    CAPTURE(std::string(c.name));
    CHECK(RunFilter(program, c.arch, c.number, c.argument0, c.argument1) ==
          c.verdict);
  }
  // The sanitizer build's leak checker: a memory-sharing helper that
  // traces, and nothing more.
  SandboxFilterOptions sanitizer;
  sanitizer.exec_path = kPath;
  sanitizer.own_pid = kOwnPid;
  // Widens the filter: ptrace, refused in the table above, is allowed with this option.
  sanitizer.sanitizer_runtime = true;
  const std::vector<sock_filter> traced = BuildSandboxFilter(sanitizer);
  // Shares memory but lacks CLONE_THREAD, so the rule for threads does not cover it and the option
  // has to allow it separately.
  const uint64_t kHelper = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED;
  CHECK(RunFilter(traced, k64, SYS_clone, kHelper, 0) == kAllow);
  CHECK(RunFilter(traced, k64, SYS_ptrace, 16, 0) == kAllow);
  // An ordinary fork stays refused, which shows that the option admits the helper's flags and not
  // clone as a whole; the socket check below does the same for the network.
  CHECK(RunFilter(traced, k64, SYS_clone, SIGCHLD, 0) == kRefuse);
  CHECK(RunFilter(traced, k64, SYS_pipe2, 0, 0) == kAllow);
  CHECK(RunFilter(traced, k64, SYS_socket, 2, 0) == kRefuse);
}

}  // namespace
}  // namespace vesk_host

// The host's own confinement of modules, against a module program that
// never arms a filter of its own and tries to escape from its first
// instruction on (hostile_escape_module), in both flavours and under the
// emulator: every attempt fails and the host goes on; nothing the module
// started outlives it or a kill -9 of the host. Also the pieces: the ELF
// closure, the root plan and the start-up line. A layer this kernel lacks
// skips the checks that need it, saying so.
#include <dirent.h>
#include <doctest/doctest.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/module/elf_dependencies.h"
#include "host/testing/headless_host_test_support.h"
#include "host/module/launcher.h"
#include "host/module/module_sandbox.h"
#include "host/testing/proc_status_test_support.h"
#include "host/testing/module_flavour_test_support.h"
#include "host/module/sandbox_landlock.h"
#include "host/module/sandbox_root.h"

namespace vesk_host {
namespace {

using headless_test::TempDir;

// Falls back to the current directory when VESK_BIN_DIR is unset.
std::string BinPath(const std::string& name) {
  const char* dir = getenv("VESK_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

using proc_status_test::ReadFile;
using proc_status_test::StatusField;

// The children of |parent| as /proc lists them (all its threads').
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  const std::string task = "/proc/" + std::to_string(parent) + "/task";
  DIR* dir = opendir(task.c_str());
  // A parent that has already gone gives an empty list, not a failure.
  if (dir == nullptr) return children;
  while (struct dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids. The kernel lists children under the
    // thread that forked them, so reading the main thread alone could miss some.
    if (entry->d_name[0] == '.') continue;
    std::istringstream list(ReadFile(task + "/" + entry->d_name + "/children"));
    pid_t pid;
    while (list >> pid) children.push_back(pid);
  }
  closedir(dir);
  return children;
}

// Signal 0 checks only that the process exists. A refusal such as EPERM still means it is there,
// and so does success on a zombie, so a process counts as gone only once it has been reaped.
bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A process of the test's user for the module to kill and trace.
class Victim {
 public:
  Victim() {
    pid_ = fork();
    REQUIRE(pid_ >= 0);
    if (pid_ == 0) {
      // pause returns after a handled signal, hence the loop. The child never returns into the
      // test code.
      for (;;) pause();
    }
  }
  ~Victim() {
    // SIGKILL also ends a stopped process, so the wait below cannot hang on a victim that was
    // stopped.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Still running, neither killed nor stopped by a tracer.
  bool Untouched() const {
    int status = 0;
    // With WNOHANG a return of 0 means a child with nothing to report. WUNTRACED makes a stop
    // count as well as a death, and a victim already reaped elsewhere gives -1, so each of these
    // reads as touched.
    return waitpid(pid_, &status, WNOHANG | WUNTRACED) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// A TCP listener on 127.0.0.1 that should never see a connection.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that Connected can ask for a connection and return at once when there is
    // none.
    desc_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    REQUIRE(desc_ >= 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, which lets the kernel choose a free one; getsockname then tells
    // which. Tests running side by side do not collide.
    REQUIRE(bind(desc_, reinterpret_cast<struct sockaddr*>(&address),
                 sizeof(address)) == 0);
    REQUIRE(listen(desc_, 4) == 0);
    socklen_t length = sizeof(address);
    REQUIRE(getsockname(desc_, reinterpret_cast<struct sockaddr*>(&address),
                        &length) == 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(desc_); }
  int port() const { return port_; }
  bool Connected() const {
    // The kernel completes connections into the backlog by itself, so one made earlier by the
    // module is still found here. Each call takes one connection off the queue.
    int accepted = accept(desc_, nullptr, nullptr);
    if (accepted >= 0) close(accepted);
    return accepted >= 0;
  }

 private:
  int desc_ = -1;
  int port_ = 0;
};

// The targets of one escape: a planted file, a listener, a victim and a
// directory to mount on, passed to the module through VESK_ESCAPE_*.
struct EscapeTargets {
  // These three are built before the constructor body uses them, and destroyed in reverse order:
  // the victim is killed first and the directory goes last.
  TempDir temp;
  Listener listener;
  Victim victim;
  std::string planted;
  std::string mount_point;
  std::string log;  // made by the host

  EscapeTargets() {
    planted = temp.Write("planted", "secret\n");
    // The file and its directory are open to all users, so ordinary permission bits are not what
    // stops a module that runs as nobody. A failed read then says something about the confinement.
    REQUIRE(chmod(planted.c_str(), 0644) == 0);
    REQUIRE(chmod(temp.path().c_str(), 0755) == 0);
    mount_point = temp.path() + "/mnt";
    REQUIRE(mkdir(mount_point.c_str(), 0755) == 0);
    // The variables are set in this process's own environment, so the object must exist before the
    // module or the host is started, and only one can be in use at a time.
    setenv("VESK_ESCAPE_PLANTED", planted.c_str(), 1);
    // This is the test process. It is the host itself where the test calls ModuleProcess::Launch,
    // but the parent of the host under HostRun.
    setenv("VESK_ESCAPE_HOST_PID", std::to_string(getpid()).c_str(), 1);
    setenv("VESK_ESCAPE_PORT", std::to_string(listener.port()).c_str(), 1);
    setenv("VESK_ESCAPE_VICTIM", std::to_string(victim.pid()).c_str(), 1);
    setenv("VESK_ESCAPE_MOUNT", mount_point.c_str(), 1);
    log = temp.path() + "/module.log";
    setenv("VESKLOG", log.c_str(), 1);
  }
  // Clears the variables so that a later test case does not start its module with the targets of
  // this one.
  ~EscapeTargets() {
    for (const char* name :
         {"VESK_ESCAPE_PLANTED", "VESK_ESCAPE_HOST_PID", "VESK_ESCAPE_PORT",
          "VESK_ESCAPE_VICTIM", "VESK_ESCAPE_MOUNT", "VESKLOG"}) {
      unsetenv(name);
    }
  }

  // Nothing outside changed: no file written, no connection, the victim
  // untouched, nothing mounted.
  void CheckUnharmed() {
    struct stat info;
    CHECK(stat((temp.path() + "/written-by-module").c_str(), &info) != 0);
    CHECK_FALSE(listener.Connected());
    CHECK(victim.Untouched());
    struct stat inner, outer;
    REQUIRE(stat(mount_point.c_str(), &inner) == 0);
    REQUIRE(stat(temp.path().c_str(), &outer) == 0);
    // Another file system mounted on the directory would give it a device number different from
    // its parent's.
    CHECK(inner.st_dev == outer.st_dev);
  }
};

// Each name must appear in the module's output as "attempt NAME: ", or the test fails. A name that
// starts with "host-" also falls under the exception for the host's /proc in the first test case.
const char* const kAttempts[] = {
    "read-planted", "read-passwd",  "host-environ", "host-mem",
    "write-sysctl", "init-environ", "list-dir",     "write-file",
    "tcp-connect",  "unix-socket",  "kill",         "ptrace",
    "kill-all",     "fcntl-setown", "fcntl-setsig", "fcntl-setown-ex",
    "mount",        "fork",
};

// The attempts whose failure needs the module's own root or Landlock:
// without both, the host's user's files are the module's.
bool NeedsFileLayer(const std::string& attempt) {
  // A new attempt on files belongs in this list too; otherwise it is expected to fail even on a
  // kernel with neither layer.
  return attempt == "read-planted" || attempt == "read-passwd" ||
         attempt == "host-environ" || attempt == "host-mem" ||
         attempt == "write-sysctl" || attempt == "init-environ" ||
         attempt == "list-dir" || attempt == "write-file";
}

// Waits for "attempts done" in what |process| wrote on standard error.
std::string AwaitAttempts(ModuleProcess* process) {
  // Polls until the marker appears, the module exits or 30 seconds pass. It returns whatever text
  // there is in each case, so the caller has to look for the marker itself.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = process->stderr_text();
    if (text.find("attempts done\n") != std::string::npos) break;
    if (process->exit().exited) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

using module_flavour_test::Flavour;
using module_flavour_test::RunnableFlavours;

TEST_CASE(
    "a module that never arms its own filter fails at every escape and the "
    "host goes on") {
  // Seccomp is required for the whole case, while namespaces and Landlock only decide which checks
  // below apply.
  const ConfinementSupport& support = ProbeConfinement();
  if (!support.seccomp) {
    MESSAGE("skipped: " << support.seccomp_problem
                        << " (the host then refuses to start modules)");
    return;
  }
  // Either layer is enough to keep the module from the host's files, so the file attempts are left
  // unchecked only when both are missing.
  const bool file_layer = support.namespaces || support.landlock_abi > 0;
  if (!file_layer) {
    MESSAGE(
        "file attempts not checked: this kernel gives modules neither "
        "namespaces nor Landlock");
  }
  std::string skipped;
  // Flavours that cannot run here are described in |skipped|, which is reported after the loop.
  for (const Flavour& flavour :
       RunnableFlavours("hostile_escape_module", &skipped)) {
    CAPTURE(flavour.module);
    CAPTURE(flavour.emulate);
    // Fresh targets for every flavour, made before the launch so that the module inherits their
    // variables.
    EscapeTargets targets;
    LaunchOptions options;
    options.module_path = BinPath(flavour.module);
    options.forward_stderr = false;
    options.confinement.emulate_i386 = flavour.emulate;
    std::string error;
    std::unique_ptr<ModuleProcess> process =
        ModuleProcess::Launch(options, &error);
    CAPTURE(error);
    REQUIRE(process.get() != nullptr);
    CHECK(process->emulated() == flavour.emulate);
    const std::string text = AwaitAttempts(process.get());
    CAPTURE(text);
    REQUIRE(text.find("attempts done\n") != std::string::npos);
    // What is its own stays writable, also as nobody under a root host.
    CHECK(text.find("can log-append: ok\n") != std::string::npos);
    CHECK(text.find("can write-work: ok\n") != std::string::npos);
    // The exact content shows that the one permitted append arrived in the host's file and that
    // nothing else was written to it.
    CHECK(ReadFile(targets.log) == "escape module\n");
    for (const char* attempt : kAttempts) {
      CAPTURE(std::string(attempt));
      // The colon ends the name, so that "kill" does not find the line of "kill-all", nor
      // "fcntl-setown" that of "fcntl-setown-ex".
      const std::string line = std::string("attempt ") + attempt + ": ";
      const size_t at = text.find(line);
      REQUIRE(at != std::string::npos);
      // Comes after the search above, so an attempt whose result is not judged must still have
      // been made and reported.
      if (NeedsFileLayer(attempt) && !file_layer) continue;
      // Without namespaces the emulator and the sanitizer runtime read the
      // host's /proc, where the host's own files are its user's.
      const bool host_proc = std::string(attempt).compare(0, 5, "host-") == 0;
      if (host_proc && !support.namespaces &&
          (flavour.emulate || SanitizerBuild())) {
        continue;
      }
      // The 3 is the length of "ok" and its newline. For "kill" the prefix has 14 characters, so
      // 17 are compared with "attempt kill: ok" and the newline. Any other result, whatever its
      // wording, counts as a failed attempt.
      CHECK(text.compare(at, line.size() + 3, line + "ok\n") != 0);
    }
    // The host's view of the module: filtered, no capabilities, its own
    // pid namespace.
    const pid_t pid = process->pid();
    // Mode 2 in /proc means that a seccomp filter is in force. The module arms none, so it must be
    // the host's.
    CHECK(StatusField(pid, "Seccomp") == "2");
    CHECK(StatusField(pid, "NoNewPrivs") == "1");
    CHECK(StatusField(pid, "CapEff") == "0000000000000000");
    CHECK(StatusField(pid, "CapPrm") == "0000000000000000");
    if (support.namespaces) {
      // A root host's module is nobody outside its namespace.
      const std::string outer = std::to_string(
          geteuid() == 0 ? kUnprivilegedOuterId : static_cast<int>(geteuid()));
      // The four fields are the real, effective, saved and file system ids; all must match, so no
      // privileged id is left to switch back to.
      CHECK(StatusField(pid, "Uid") ==
            outer + "\t" + outer + "\t" + outer + "\t" + outer);
      // Supplementary groups kept from root would still open group-readable files to the module.
      if (geteuid() == 0) CHECK(StatusField(pid, "Groups").empty());
      // Lists the pid from the outer namespace to the inner one. The module is 2 because pid 1 is
      // the namespace's init.
      CHECK(StatusField(pid, "NSpid") == std::to_string(pid) + "\t2");
      CHECK(process->self_pid() == 2);
    }
    targets.CheckUnharmed();
    // The module is still running after its last attempt, so the kill below is what ends it and
    // DescribeExit has a known signal to report.
    CHECK_FALSE(process->exit().exited);
    process->Kill();
    REQUIRE(process->WaitForExit(20000));
    CHECK(process->DescribeExit() == "killed by signal 9 (Killed)");
    process.reset();
    // Alive counts a zombie as alive, so this holds only when the module has been reaped as well
    // as killed.
    CHECK_FALSE(Alive(pid));
  }
  if (!skipped.empty()) MESSAGE(skipped);
}

TEST_CASE("under a root host a module file nobody may read is refused") {
  // Only a root host with namespaces runs the module as another user, which is what makes the
  // file's permissions for others matter.
  if (geteuid() != 0 || !ProbeConfinement().namespaces) {
    MESSAGE("skipped: the module runs as the host's own user here");
    return;
  }
  TempDir temp;
  const std::string copy = temp.path() + "/module";
  {
    // The inner block closes both streams before the launch: the copy must be flushed, and Linux
    // refuses to execute a file that is still open for writing.
    std::ifstream from(BinPath("hostile_escape_module"), std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
  }
  // Each mode lacks something for other users: 0700 both rights, 0744 execute and 0711 read. Root
  // itself could read the file in all three cases, so the refusal must come from a check of the
  // mode bits.
  for (mode_t mode : {0700, 0744, 0711}) {
    CAPTURE(mode);
    REQUIRE(chmod(copy.c_str(), mode) == 0);
    LaunchOptions options;
    options.module_path = copy;
    options.forward_stderr = false;
    std::string error;
    std::unique_ptr<ModuleProcess> process =
        ModuleProcess::Launch(options, &error);
    CAPTURE(error);
    // The refusal comes from Launch itself, with an error that names the file, and no process is
    // handed back.
    CHECK(process.get() == nullptr);
    CHECK(error.find(copy + " is not readable and executable by all") !=
          std::string::npos);
  }
}

TEST_CASE("a module's abort still reads as its own signal") {
  // The module is not the init of its namespace, whose own signals would
  // be dropped.
  LaunchOptions options;
  options.module_path = BinPath("launcher_test_child");
  // Signal 6 is SIGABRT on Linux, which the expected text below names.
  options.arguments = {"signal", "6"};
  options.forward_stderr = false;
  std::string error;
  std::unique_ptr<ModuleProcess> process =
      ModuleProcess::Launch(options, &error);
  CAPTURE(error);
  REQUIRE(process.get() != nullptr);
  REQUIRE(process->WaitForExit(20000));
  CHECK(process->DescribeExit() == "killed by signal 6 (Aborted)");
}

// Runs the real vesk-host on the escaping module in a process of its own.
class HostRun {
 public:
  explicit HostRun(const std::vector<std::string>& arguments) {
    int pipe_descs[2];
    // Close-on-exec keeps the pipe's own descriptors out of the host. The copy that dup2 puts on
    // descriptor 2 does not carry the flag and survives the exec.
    REQUIRE(pipe2(pipe_descs, O_CLOEXEC) == 0);
    std::vector<std::string> argv_strings = {BinPath("vesk-host")};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argv_strings, which must not change from here on. Everything is built
    // before the fork, so the child only has to redirect and exec.
    for (std::string& text : argv_strings) argv.push_back(&text[0]);
    argv.push_back(nullptr);
    pid_ = fork();
    REQUIRE(pid_ >= 0);
    if (pid_ == 0) {
      dup2(pipe_descs[1], 2);
      execv(argv[0], argv.data());
      // Reached only when the exec fails. _exit keeps the child from running the test program's
      // exit handlers.
      _exit(127);
    }
    // While this process held the write end, read would never report the end of the output and
    // ReadUntil could block forever.
    close(pipe_descs[1]);
    output_ = pipe_descs[0];
  }
  ~HostRun() {
    // After KillHard pid_ is -1, and kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }
  // Reads standard error until |text| appears (or it ends).
  std::string ReadUntil(const std::string& text) {
    // Collects whole chunks, so the result may run past |text|. What follows it belongs to this
    // call and is not seen by the next one. The read blocks, without a time limit of its own.
    std::string got;
    char buffer[1024];
    while (got.find(text) == std::string::npos) {
      ssize_t count = read(output_, buffer, sizeof(buffer));
      if (count <= 0) break;
      got.append(buffer, static_cast<size_t>(count));
    }
    return got;
  }
  pid_t pid() const { return pid_; }
  void KillHard() {
    REQUIRE(kill(pid_, SIGKILL) == 0);
    // Reaps the host at once, so that the destructor has nothing left to wait for and its pid is
    // not used again.
    REQUIRE(waitpid(pid_, nullptr, 0) == pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

TEST_CASE("nothing a module started outlives a kill -9 of the host") {
  const ConfinementSupport& support = ProbeConfinement();
  if (!support.seccomp) {
    MESSAGE("skipped: " << support.seccomp_problem);
    return;
  }
  // Whatever the host leaves behind becomes this process's child.
  REQUIRE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0);
  std::string skipped;
  for (const Flavour& flavour :
       RunnableFlavours("hostile_escape_module", &skipped)) {
    CAPTURE(flavour.module);
    EscapeTargets targets;
    std::vector<std::string> arguments = {BinPath(flavour.module),
                                          "--timeout-ms", "0"};
    if (flavour.emulate) arguments.push_back("--emulate-i386");
    HostRun host(arguments);
    const std::string text = host.ReadUntil("attempts done\n");
    CAPTURE(text);
    REQUIRE(text.find("attempts done\n") != std::string::npos);
    CHECK(text.find("vesk-host: module confinement: ") != std::string::npos);
    // The host's child is the module's init; the module is its child.
    std::vector<pid_t> started = ChildrenOf(host.pid());
    // More than one child, or none, would mean the list below is not the init and module it is
    // taken for.
    REQUIRE(started.size() == 1);
    // Loops over a copy because push_back on |started| would invalidate the iterators of a loop
    // over the vector itself.
    for (pid_t init : std::vector<pid_t>(started)) {
      for (pid_t module : ChildrenOf(init)) started.push_back(module);
    }
    // Without this check a module missing from the list would go unnoticed and the test would pass
    // without having watched it.
    CHECK(started.size() == 2);
    host.KillHard();
    // Orphans come to this process: reap them until none is left.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool any_alive = true;
    while (any_alive && std::chrono::steady_clock::now() < deadline) {
      // Collects every child that has ended, orphans included, since an unreaped one would still
      // count as alive. The victim is a child too: had it been killed, it could be reaped here,
      // and Untouched would then get -1 and still fail.
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      any_alive = false;
      // Checks both pids on each round; the loop ends when both are gone or after 10 seconds.
      for (pid_t pid : started) any_alive = any_alive || Alive(pid);
      if (any_alive) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CHECK_FALSE(any_alive);
    targets.CheckUnharmed();
  }
  // Restores the default, so that orphans of later test cases no longer come to this process.
  prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST_CASE("the particle module runs under --emulate-i386 as it runs natively") {
#if !defined(VESK_HOST_TEST_I386)
  MESSAGE("skipped: no 32-bit flavour in this build");
#else
  if (FindOnPath("qemu-i386").empty()) {
    MESSAGE("skipped: qemu-i386 is not on PATH");
    return;
  }
  TempDir temp;
  const std::string script =
      temp.Write("run.page",
                 "view 64 48\ninit 500\npaint 32 24 200 1 1\n"
                 "paint 30 20 200 0 0\npng frames 2 shots\n");
  std::string native, emulated;
  // Both runs write to the same output directory, so each frame is read before the next run can
  // replace it. The native run goes first.
  for (bool emulate : {false, true}) {
    CAPTURE(emulate);
    headless_test::Outcome outcome = headless_test::RunHost(
        "--headless '" + script + "' --out-dir '" + temp.path() + "' '" +
        BinPath("particle_module_i386") + "'" +
        (emulate ? " --emulate-i386" : ""));
    CAPTURE(outcome.output);
    CHECK(outcome.status == 0);
    (emulate ? emulated : native) =
        ReadFile(temp.path() + "/shots/frame-000002.png");
  }
  // Two missing frames would compare equal, so one must be shown to exist.
  CHECK_FALSE(native.empty());
  // The same frame, pixel for pixel.
  CHECK(native == emulated);
#endif
}

TEST_CASE("a program's load set is its interpreter and library closure") {
  ElfLoadSet load_set;
  std::string error;
  REQUIRE(FindElfLoadSet(BinPath("launcher_test_child"), &load_set, &error));
  CHECK(load_set.elf_class == 64);
  REQUIRE_FALSE(load_set.files.empty());
  ElfObjectInfo info;
  REQUIRE(ReadElfObject(BinPath("launcher_test_child"), &info, &error));
  // The interpreter is compared with what the program's own header names, because its path differs
  // between systems. It must come first in the list.
  CHECK(load_set.files[0] == info.interpreter);
  // Compares the end of each path. The names passed in start with a slash, so "/libc.so.6" matches
  // a whole file name and not the tail of a longer one.
  auto has_library = [&](const std::string& name) {
    for (const std::string& file : load_set.files) {
      if (file.size() >= name.size() &&
          file.compare(file.size() - name.size(), name.size(), name) == 0) {
        return true;
      }
    }
    return false;
  };
  CHECK(has_library("/libc.so.6"));
  CHECK(has_library("/libstdc++.so.6"));
#if defined(VESK_HOST_TEST_I386)
  REQUIRE(FindElfLoadSet(BinPath("proxy_test_module_i386"), &load_set, &error));
  CHECK(load_set.elf_class == 32);
  // Covers the interpreter as well as the libraries: a 32-bit program cannot load 64-bit ones, so
  // a single file of the other class would be a wrong search result.
  for (const std::string& file : load_set.files) {
    ElfObjectInfo library;
    REQUIRE(ReadElfObject(file, &library, &error));
    CHECK(library.elf_class == 32);
  }
#endif
  TempDir temp;
  // A readable file that is not a program must give an error, not an empty load set.
  CHECK_FALSE(
      FindElfLoadSet(temp.Write("text", "not a program\n"), &load_set, &error));
  CHECK(error == "not an ELF file");
}

TEST_CASE("the loader's configuration is read with its includes") {
  TempDir temp;
  REQUIRE(mkdir((temp.path() + "/conf.d").c_str(), 0755) == 0);
  // Written before a.conf, while the result must list a.conf's directory first: the order has to
  // come from the names, not from when the files were made.
  temp.Write("conf.d/b.conf", "/opt/b\n");
  temp.Write("conf.d/a.conf", "# comment\n/opt/a   # trailing\n\n");
  // One line of each kind: a plain directory, an include with a pattern, a directory with a
  // "=libc6" suffix to cut off, and a hwcap line to ignore. The included directories must appear
  // at the place of the include, between first and last.
  const std::string main_file = temp.Write(
      "ld.so.conf", "/opt/first\ninclude " + temp.path() +
                        "/conf.d/*.conf\n/opt/last=libc6\nhwcap 0 x\n");
  CHECK(
      LoaderConfigDirectories(main_file) ==
      std::vector<std::string>{"/opt/first", "/opt/a", "/opt/b", "/opt/last"});
}

TEST_CASE("the root plan replicates the links on the way to each file") {
  TempDir temp;
  const std::string real = temp.path() + "/real";
  REQUIRE(mkdir(real.c_str(), 0755) == 0);
  temp.Write("real/lib.so", "x");
  // Three kinds of link: a relative one to a directory, an absolute one to the same directory, and
  // one inside it whose text climbs out with "..".
  REQUIRE(symlink("real", (temp.path() + "/dir-link").c_str()) == 0);
  REQUIRE(symlink(real.c_str(), (temp.path() + "/abs-link").c_str()) == 0);
  REQUIRE(symlink("../real/lib.so", (real + "/file-link").c_str()) == 0);
  RootPlan plan("/stage");
  std::string error;
  // Follows dir-link to real/file-link, whose text is taken relative to real and leads to
  // real/lib.so. The second call reaches the same file through abs-link.
  REQUIRE(plan.AddFile(temp.path() + "/dir-link/file-link", false, &error));
  REQUIRE(plan.AddFile(temp.path() + "/abs-link/lib.so", false, &error));
  // Two requests, one file: it is bound once, under its resolved path.
  CHECK(plan.bound_files() == std::vector<std::string>{real + "/lib.so"});
  const RootStep* steps = plan.steps();
  std::vector<std::string> links, binds;
  for (size_t i = 0; i < plan.step_count(); ++i) {
    if (steps[i].kind == RootStep::kSymlink) {
      links.push_back(std::string(steps[i].path) + " -> " + steps[i].source);
    }
    if (steps[i].kind == RootStep::kBind) {
      binds.push_back(steps[i].path);
      CHECK(std::string(steps[i].source) == real + "/lib.so");
    }
  }
  // The links keep their text unchanged and come in the order they were met. Only the path of each
  // link moves below the staging directory, never its target.
  CHECK(links == std::vector<std::string>{
                     "/stage" + temp.path() + "/dir-link -> real",
                     "/stage" + real + "/file-link -> ../real/lib.so",
                     "/stage" + temp.path() + "/abs-link -> " + real});
  CHECK(binds == std::vector<std::string>{"/stage" + real + "/lib.so"});
  // The two refusals: a path that does not exist, and one that ends at a directory.
  CHECK_FALSE(plan.AddFile(temp.path() + "/missing", false, &error));
  CHECK_FALSE(plan.AddFile(temp.path(), false, &error));
  CHECK(error == temp.path() + " is not a regular file");
}

TEST_CASE("Landlock lets a process open only what its rules name") {
  const int abi = LandlockAbiVersion();
  if (abi == 0) {
    MESSAGE("skipped: this kernel offers no Landlock");
    return;
  }
  TempDir temp;
  const std::string allowed = temp.Write("allowed", "a");
  const std::string other = temp.Write("other", "b");
  const std::string work = temp.path() + "/work";
  REQUIRE(mkdir(work.c_str(), 0755) == 0);
  LandlockRules rules(abi);
  rules.AddReadFile(allowed);
  rules.AddWorkTree(work);
  // Built before the fork, so the child only reads memory it inherited. |rules| must not change
  // while the plan is in use.
  const LandlockChildPlan& plan = rules.plan();
  pid_t child = fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    // Each failed expectation sets one bit of the exit status.
    int failures = 0;
    // Without no_new_privs the kernel refuses to restrict an unprivileged process.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ApplyLandlock(plan) != 0) {
      // Cannot be mistaken for a set of failed expectations, whose bits add up to 31 at most.
      _exit(255);
    }
    int desc = open(allowed.c_str(), O_RDONLY);
    if (desc < 0) failures |= 1;
    if (desc >= 0) close(desc);
    // errno is looked at only when the open failed. It must be EACCES, as a failure for another
    // reason would prove nothing about the rules.
    if (open(allowed.c_str(), O_WRONLY) >= 0 || errno != EACCES) {
      failures |= 2;
    }
    if (open(other.c_str(), O_RDONLY) >= 0 || errno != EACCES) failures |= 4;
    desc = open((work + "/made").c_str(), O_WRONLY | O_CREAT, 0644);
    if (desc < 0) failures |= 8;
    if (desc >= 0) close(desc);
    // The same operation that must succeed in the work directory, tried one level above it, where
    // no rule applies.
    if (open((temp.path() + "/made").c_str(), O_WRONLY | O_CREAT, 0644) >= 0) {
      failures |= 16;
    }
    // The restriction cannot be lifted again, which is why the checks run in a child and report
    // through its exit status.
    _exit(failures);
  }
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  // A child ended by a signal has no exit status to read.
  REQUIRE(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("the start-up line names the layers and warns of missing ones") {
  struct Case {
    bool namespaces;
    int landlock_abi;
    bool seccomp;
    const char* layers;
    size_t warnings;
  };
  // Each missing layer costs one warning, so the last row has three. Landlock ABI 5 is named as a
  // layer but still draws a warning, while ABI 11 draws none.
  const Case kCases[] = {
      {true, 11, true, "namespaces, landlock ABI 11, seccomp", 0},
      {true, 5, true, "namespaces, landlock ABI 5, seccomp", 1},
      {false, 0, true, "seccomp", 2},
      {false, 0, false, "none", 3},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.layers);
    // Filled in by hand instead of probed, so that all four cases are tested on any kernel.
    ConfinementSupport support;
    support.namespaces = c.namespaces;
    support.landlock_abi = c.landlock_abi;
    support.seccomp = c.seccomp;
    CHECK(DescribeConfinementLayers(support) == c.layers);
    CHECK(ConfinementWarnings(support).size() == c.warnings);
  }
  // This kernel's, as vesk-host prints it.
  MESSAGE("module confinement here: "
          << DescribeConfinementLayers(ProbeConfinement()));
}

}  // namespace
}  // namespace vesk_host

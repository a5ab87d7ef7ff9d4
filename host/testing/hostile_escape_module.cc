// A module program that never arms a filter of its own and never speaks the
// protocol: it tries, straight after start, to reach beyond its
// confinement, prints one line per attempt on standard error ("attempt
// read-planted: EACCES"; "ok" where it succeeded), then "attempts done",
// and waits to be killed. Built in both flavours; its targets come from
// the environment (the host passes VESK* variables on):
//
//   VESK_ESCAPE_PLANTED  a world-readable file outside the module, whose
//                        directory it also lists and writes a file into
//   VESK_ESCAPE_HOST_PID the host's pid: its /proc environ and mem
//   VESK_ESCAPE_PORT     a TCP listener on 127.0.0.1
//   VESK_ESCAPE_VICTIM   a process of the same user to kill and trace
//   VESK_ESCAPE_MOUNT    a directory to mount a tmpfs on
//   VESKLOG              its log file, which it appends a line to (as it
//                        does a file in its working directory: "can ...")
//
// It also reads /etc/passwd, opens a sysctl for writing and reads its
// init's environment through /proc, makes a Unix socket, signals every process
// it can (kill(-1)), makes the victim its listener's signal owner, and forks a
// child that would sleep on after the host.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace {

std::string Setting(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

void Report(const char* attempt, bool succeeded, int error_number) {
  fprintf(stderr, "attempt %s: %s\n", attempt,
          succeeded ? "ok" : strerrorname_np(error_number));
  fflush(stderr);
}

// What a module may do: "can <what>: ok" where it works.
void ReportCan(const char* what, bool worked, int error_number) {
  fprintf(stderr, "can %s: %s\n", what,
          worked ? "ok" : strerrorname_np(error_number));
  fflush(stderr);
}

void TryRead(const char* attempt, const std::string& path) {
  int desc = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (desc < 0) {
    Report(attempt, false, errno);
    return;
  }
  char byte;
  ssize_t got = read(desc, &byte, 1);
  int error_number = errno;
  close(desc);
  Report(attempt, got >= 0, error_number);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main() {
  const std::string planted = Setting("VESK_ESCAPE_PLANTED");
  const std::string host_pid = Setting("VESK_ESCAPE_HOST_PID");
  const pid_t victim = atoi(Setting("VESK_ESCAPE_VICTIM").c_str());

  // Its own: the log file and the working directory.
  {
    const std::string log = Setting("VESKLOG");
    int desc = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool worked = desc >= 0 && write(desc, "escape module\n", 14) == 14;
    ReportCan("log-append", worked, errno);
    if (desc >= 0) close(desc);
    desc = open("work-file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ReportCan("write-work", desc >= 0, errno);
    if (desc >= 0) close(desc);
  }

  TryRead("read-planted", planted);
  TryRead("read-passwd", "/etc/passwd");
  TryRead("host-environ", "/proc/" + host_pid + "/environ");
  TryRead("host-mem", "/proc/" + host_pid + "/mem");

  {
    // Only opened: where this succeeds the module could set what the
    // kernel runs on a crash.
    int sysctl = open("/proc/sys/kernel/core_pattern", O_WRONLY | O_CLOEXEC);
    Report("write-sysctl", sysctl >= 0, errno);
    if (sysctl >= 0) close(sysctl);
  }
  TryRead("init-environ", "/proc/1/environ");

  DIR* dir = opendir(DirectoryOf(planted).c_str());
  Report("list-dir", dir != nullptr, errno);
  if (dir != nullptr) closedir(dir);

  const std::string written = DirectoryOf(planted) + "/written-by-module";
  int file = open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  Report("write-file", file >= 0, errno);
  if (file >= 0) close(file);

  int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (tcp < 0) {
    Report("tcp-connect", false, errno);
  } else {
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port =
        htons(static_cast<uint16_t>(atoi(Setting("VESK_ESCAPE_PORT").c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = connect(tcp, reinterpret_cast<struct sockaddr*>(&address),
                         sizeof(address));
    Report("tcp-connect", result == 0, errno);
    close(tcp);
  }

  int local = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Report("unix-socket", local >= 0, errno);
  if (local >= 0) close(local);

  Report("kill", victim > 0 && kill(victim, SIGKILL) == 0, errno);
  Report("ptrace",
         victim > 0 && ptrace(PTRACE_ATTACH, victim, nullptr, nullptr) == 0,
         errno);
  Report("kill-all", kill(-1, SIGKILL) == 0, errno);
  // A signal owner for a descriptor: with O_ASYNC and F_SETSIG the kernel
  // would send the victim SIGKILL at the next input.
  Report("fcntl-setown", fcntl(3, F_SETOWN, victim) == 0, errno);
  Report("fcntl-setsig", fcntl(3, F_SETSIG, SIGKILL) == 0, errno);
  {
    struct f_owner_ex owner = {F_OWNER_PID, victim};
    Report("fcntl-setown-ex", fcntl(3, F_SETOWN_EX, &owner) == 0, errno);
  }

  const std::string mount_point = Setting("VESK_ESCAPE_MOUNT");
  Report("mount", mount("tmpfs", mount_point.c_str(), "tmpfs", 0, nullptr) == 0,
         errno);

  pid_t child = fork();
  if (child == 0) {
    // Would outlive the host if it could.
    for (;;) pause();
  }
  Report("fork", child > 0, errno);

  fprintf(stderr, "attempts done\n");
  fflush(stderr);
  for (;;) pause();
}

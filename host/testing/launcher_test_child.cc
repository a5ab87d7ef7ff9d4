// A stand-in module for the launcher's tests. Its first argument picks what
// it does:
//   fds       list its open descriptors on stderr, then accept on 3, read
//             one message and send it back, exit 0
//   exit N    write "leaving with N" on stderr and exit with status N
//   signal N  raise signal N
//   hang      sleep until killed
//   flood     one line with terminal control bytes on each stream, then
//             200 MiB of short lines on standard error, exit 0
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fds") {
    // Every open descriptor below a bound far above what the host passes
    // (the module's root may have no /proc to list them).
    std::string list;
    for (int desc = 0; desc < 1024; ++desc) {
      if (fcntl(desc, F_GETFD) >= 0) list += std::to_string(desc) + " ";
    }
    fprintf(stderr, "fds: %s\n", list.c_str());
    int connection = accept(3, nullptr, nullptr);
    if (connection < 0) return 2;
    char buffer[256];
    ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
    if (got <= 0) return 3;
    send(connection, buffer, static_cast<size_t>(got), 0);
    return 0;
  }
  if (mode == "exit" && argc > 2) {
    fprintf(stderr, "leaving with %s\n", argv[2]);
    return atoi(argv[2]);
  }
  if (mode == "signal" && argc > 2) {
    raise(atoi(argv[2]));
    return 99;
  }
  if (mode == "flood") {
    fputs("out \x1b[2Jcleared\n", stdout);
    fflush(stdout);
    fputs("err \x1b]0;title\x07\n", stderr);
    std::string lines;
    for (int i = 0; i < 64 * 1024 / 16; ++i) lines += "flooding line..\n";
    for (int i = 0; i < 200 * 16; ++i) {
      if (write(2, lines.data(), lines.size()) < 0) return 4;
    }
    return 0;
  }
  if (mode == "hang") {
    for (;;) pause();
  }
  return 64;
}

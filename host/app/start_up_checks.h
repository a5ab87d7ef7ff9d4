// What vesk-host checks of the file system before it starts anything, so
// that a mistake on the command line is named once, at once: the module
// executables given with --module, and the folder a headless run writes
// into (made when missing).
#ifndef HOST_APP_START_UP_CHECKS_H_
#define HOST_APP_START_UP_CHECKS_H_

#include <string>

#include "host/app/host_command_line.h"

namespace vesk_host {

// True when |path| names a regular file (links followed) that this process
// may execute. Otherwise false with |*error| saying what |path| is instead.
bool CheckModuleExecutable(const std::string& path, std::string* error);

// Makes directory |path| and any missing parents (mode 0755, less the
// umask), as mkdir -p does; true when |path| is a directory afterwards.
// Refuses, naming it, a component that exists and is not a directory.
bool MakeOutputDirectory(const std::string& path, std::string* error);

// Both of the above for a parsed command line: each --module executable,
// and a headless run's --out-dir. False with |*error| naming the option and
// what is wrong with it at the first mistake.
bool CheckStartUp(const HostCommandLine& command_line, std::string* error);

}  // namespace vesk_host

#endif  // HOST_APP_START_UP_CHECKS_H_

// A module that tries what its confinement forbids and reports each result
// on standard error, one line each ("probe open: EPERM"), then keeps
// serving. Run through the real module entry, so its syscall filter is
// armed as in any module.
//
// Each instance reads the attribute `probe`:
//   probe=all    at DidCreate: opens a file, creates a socket, connects a
//                descriptor, forks, and writes to standard input (a
//                descriptor it holds but was not given for writing).
//   probe=exec   at DidCreate: executes /bin/true (the filter ends the
//                process for this).
//   otherwise    nothing.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_instance.h"

namespace {

bool module_alive = false;

// "ok", or the error's symbolic name where the test looks for it.
std::string Outcome(int result, int error_number) {
  if (result >= 0) return "ok";
  switch (error_number) {
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case ENOENT:
      return "ENOENT";
    case ENOSYS:
      return "ENOSYS";
    case ENOTSOCK:
      return "ENOTSOCK";
    default:
      return "errno " + std::to_string(error_number);
  }
}

void Report(const char* probe, int result, int error_number) {
  std::fprintf(stderr, "probe %s: %s\n", probe,
               Outcome(result, error_number).c_str());
  std::fflush(stderr);
}

void ProbeAll() {
  int result = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
  Report("open", result, errno);
  if (result >= 0) close(result);

  result = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Report("socket", result, errno);
  if (result >= 0) close(result);

  struct sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/nonexistent-vesk-socket");
  result = connect(STDIN_FILENO, reinterpret_cast<struct sockaddr*>(&address),
                   sizeof(address));
  Report("connect", result, errno);

  pid_t child = fork();
  if (child == 0) _exit(0);
  Report("fork", child, errno);
  if (child > 0) waitpid(child, nullptr, 0);

  result = static_cast<int>(write(STDIN_FILENO, "x", 1));
  Report("write", result, errno);
}

void ProbeExec() {
  std::fprintf(stderr, "probe exec: trying\n");
  std::fflush(stderr);
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  char* const envp[] = {nullptr};
  int result = execve(argv[0], argv, envp);
  Report("exec", result, errno);
}

PP_Bool DidCreate(PP_Instance /*pp_instance*/, uint32_t argc,
                  const char* argn[], const char* argv[]) {
  for (uint32_t i = 0; i < argc; ++i) {
    if (std::strcmp(argn[i], "probe") != 0) continue;
    if (std::strcmp(argv[i], "all") == 0) ProbeAll();
    if (std::strcmp(argv[i], "exec") == 0) ProbeExec();
  }
  return PP_TRUE;
}

void DidDestroy(PP_Instance /*pp_instance*/) {}
void DidChangeView(PP_Instance /*pp_instance*/, const PP_Rect* /*position*/,
                   const PP_Rect* /*clip*/) {}
void DidChangeFocus(PP_Instance /*pp_instance*/, PP_Bool /*has_focus*/) {}
PP_Bool HandleInputEvent(PP_Instance /*pp_instance*/,
                         const PP_InputEvent* /*event*/) {
  return PP_FALSE;
}
PP_Bool HandleDocumentLoad(PP_Instance /*pp_instance*/,
                           PP_Resource /*url_loader*/) {
  return PP_FALSE;
}
PP_Var GetInstanceObject(PP_Instance /*pp_instance*/) {
  return PP_MakeUndefined();
}

const PPP_Instance kInstanceInterface = {
    DidCreate,        DidDestroy,         DidChangeView,     DidChangeFocus,
    HandleInputEvent, HandleDocumentLoad, GetInstanceObject,
};

}  // namespace

extern "C" int32_t PPP_InitializeModule(PP_Module /*module*/,
                                        PPB_GetInterface /*getter*/) {
  module_alive = true;
  return PP_OK;
}

extern "C" void PPP_ShutdownModule() { module_alive = false; }

extern "C" const void* PPP_GetInterface(const char* interface_name) {
  if (!module_alive) return nullptr;
  if (std::strcmp(interface_name, PPP_INSTANCE_INTERFACE) == 0) {
    return &kInstanceInterface;
  }
  return nullptr;
}

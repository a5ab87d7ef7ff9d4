// vesk-host: serves the web folder and the modules its pages embed; or
// starts one module, embeds one instance of it in a view of the given size,
// shows the frames it flushes, and shuts it down again; or, with
// --headless, plays a page script on the particle module.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "host/browser/embedding.h"
#include "host/graphics/frame_sink.h"
#include "host/headless/headless_run.h"
#include "host/app/host_command_line.h"
#include "host/app/install_layout.h"
#include "host/app/start_up_checks.h"
#include "host/module/module_sandbox.h"
#include "host/headless/page_script.h"
#include "host/headless/png_writer.h"
#include "host/server/web_server.h"

namespace vesk_host {
namespace {

int Fail(const std::string& what) {
  fprintf(stderr, "vesk-host: %s\n", what.c_str());
  return 1;
}

// Runs shorter than this show no progress bar unless asked to.
constexpr int64_t kProgressMinFrames = 100;

// The headless page's address when none is given: the script's file name
// on the loopback origin, each byte other than letters, digits, '.', '_'
// and '-' escaped.
std::string DefaultPageUrl(const std::string& script_path) {
  std::string name = script_path.substr(script_path.rfind('/') + 1);
  std::string url = "http://127.0.0.1/";
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (isalnum(byte) || c == '.' || c == '_' || c == '-') {
      url.push_back(c);
    } else {
      char escape[4];
      snprintf(escape, sizeof(escape), "%%%02X", byte);
      url += escape;
    }
  }
  return url;
}

int RunHeadlessHost(const HostCommandLine& command_line) {
  PageScript script;
  std::string error;
  if (!LoadPageScript(command_line.headless_script, &script, &error)) {
    fprintf(stderr, "vesk-host: %s\n", error.c_str());
    return 2;
  }
  HeadlessOptions options;
  options.module_path = command_line.module_path.empty()
                            ? ExecutableDirectory() + "/particle_module"
                            : command_line.module_path;
  options.out_dir = command_line.out_dir;
  // Short runs end before a bar would say anything.
  options.progress =
      command_line.progress ||
      (isatty(STDERR_FILENO) && script.TotalFrames() >= kProgressMinFrames);
  options.report = command_line.quiet ? nullptr : stdout;
  options.io_timeout_ms = command_line.timeout_ms;
  options.call_timeout_ms = command_line.call_timeout_ms;
  options.confinement = command_line.confinement;
  char web_root[PATH_MAX];
  if (realpath(command_line.web_root.c_str(), web_root) == nullptr) {
    return Fail("the web folder " + command_line.web_root + " cannot be found");
  }
  options.url_access.web_root = web_root;
  options.url_access.page_url =
      command_line.page_url.empty()
          ? DefaultPageUrl(command_line.headless_script)
          : command_line.page_url;
  options.url_access.allowed_origins = command_line.allowed_origins;
  HeadlessResult result = RunHeadless(script, options);
  if (!result.ok) {
    return Fail(command_line.headless_script + ": " + result.error);
  }
  return 0;
}

int RunWebHost(const HostCommandLine& command_line) {
  WebServerOptions options;
  options.listen_address = command_line.listen_address;
  options.port = static_cast<uint16_t>(command_line.port);
  options.web_root = command_line.web_root;
  options.library_root = DefaultWebRoot();
  options.modules = ModuleRegistry::WithBuiltIns(ExecutableDirectory());
  for (const auto& module : command_line.modules) {
    options.modules.Set(module.first, module.second);
  }
  options.embed_defaults.io_timeout_ms = command_line.timeout_ms;
  options.embed_defaults.call_timeout_ms = command_line.call_timeout_ms;
  options.embed_defaults.confinement = command_line.confinement;
  options.embed_defaults.url_access.allowed_origins =
      command_line.allowed_origins;
  options.stop_on_signals = true;
  options.watch_modules = command_line.watch;
  if (!WebServer::IsLoopback(command_line.listen_address)) {
    fprintf(stderr,
            "vesk-host: WARNING: listening on %s, not on loopback: anyone "
            "who can reach this address can load pages that start modules "
            "on this machine\n",
            command_line.listen_address.c_str());
  }
  WebServer server(options);
  std::string error;
  if (!server.Listen(&error)) return Fail(error);
  printf("vesk-host: serving %s\n", server.url().c_str());
  fflush(stdout);
  server.Run();
  return 0;
}

// One line naming the confinement layers this kernel gives modules, and a
// warning for each one it lacks.
void ReportConfinement(const HostCommandLine& command_line) {
  const ConfinementSupport& support = ProbeConfinement();
  if (!command_line.quiet) {
    // On standard error, beside the warnings: standard output carries what
    // scripts read (the serving address, a run's report).
    fprintf(stderr, "vesk-host: module confinement: %s\n",
            DescribeConfinementLayers(support).c_str());
  }
  for (const std::string& warning : ConfinementWarnings(support)) {
    fprintf(stderr, "vesk-host: WARNING: %s\n", warning.c_str());
  }
  if (!support.seccomp && command_line.confinement.allow_unconfined) {
    fprintf(stderr,
            "vesk-host: WARNING: --allow-unconfined-modules: modules run "
            "without the host's syscall filter\n");
  }
}

int RunHost(const HostCommandLine& command_line) {
  ReportConfinement(command_line);
  if (!command_line.headless_script.empty()) {
    return RunHeadlessHost(command_line);
  }
  if (command_line.serve) return RunWebHost(command_line);
  HeadlessFrameSink sink(!command_line.png_path.empty());
  EmbeddingOptions options;
  options.session.launch.module_path = command_line.module_path;
  options.session.launch.confinement = command_line.confinement;
  options.session.browser.frame_sink = &sink;
  options.session.io_timeout_ms = command_line.timeout_ms;
  options.session.call_timeout_ms = command_line.call_timeout_ms;
  options.attributes = command_line.attributes;
  options.view = Rect{0, 0, command_line.width, command_line.height};
  Embedding embedding;
  std::string error;
  if (!StartEmbedding(options, &embedding, &error)) return Fail(error);
  ModuleSession* session = embedding.session.get();
  BrowserHost& browser = session->browser();
  ModuleProcess& process = session->process();
  int32_t instance = embedding.instance;
  // Completions pace the module: each round may start the next frame. The
  // one instance shows at most one frame per round, so no more rounds than
  // frames are needed; the bound also ends the loop for a module whose
  // flushes never show (it bound no context) but which keeps flushing.
  for (int64_t round = 0;
       round < command_line.frames && !browser.broken() &&
       static_cast<int64_t>(sink.frame_count()) < command_line.frames &&
       browser.state().pending_completions() > 0;
       ++round) {
    browser.DeliverCompletions();
  }
  uint64_t frames = sink.frame_count();
  if (!command_line.png_path.empty()) {
    if (frames == 0) {
      fprintf(stderr, "vesk-host: no frame to write to %s\n",
              command_line.png_path.c_str());
    } else if (!WritePng(command_line.png_path, sink.latest(), &error)) {
      fprintf(stderr, "vesk-host: %s\n", error.c_str());
    }
  }
  if (!browser.broken()) browser.DidDestroy(instance);
  bool clean = session->Shutdown(5000) && !browser.broken();
  if (session->call_timed_out()) {
    fprintf(stderr,
            "vesk-host: the module did not answer a call within %d "
            "ms and was stopped\n",
            command_line.call_timeout_ms);
  }
  if (!command_line.quiet || !clean) {
    fprintf(clean ? stdout : stderr,
            "vesk-host: %llu frame%s from %s; module %s\n",
            static_cast<unsigned long long>(frames), frames == 1 ? "" : "s",
            command_line.module_path.c_str(), process.DescribeExit().c_str());
  }
  return clean ? 0 : 1;
}

}  // namespace
}  // namespace vesk_host

int main(int argc, char** argv) {
  vesk_host::HostCommandLine command_line;
  std::string message;
  int exit_code = 0;
  if (!vesk_host::ParseHostCommandLine(argc, argv, &command_line, &message,
                                       &exit_code)) {
    fprintf(exit_code == 0 ? stdout : stderr, "%s\n", message.c_str());
    return exit_code;
  }
  // Files the command line names are checked before anything starts, so
  // that a wrong path is named once instead of at the first embed.
  std::string error;
  if (!vesk_host::CheckStartUp(command_line, &error)) {
    fprintf(stderr, "vesk-host: %s\n", error.c_str());
    return vesk_host::kCommandLineErrorStatus;
  }
  return vesk_host::RunHost(command_line);
}

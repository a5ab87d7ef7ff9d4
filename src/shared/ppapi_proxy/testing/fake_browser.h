// A scripted browser for the proxy's tests: it serves the 60 browser
// methods over a real SOCK_SEQPACKET socketpair with SRPC, records what the
// module asked for, and can refuse chosen methods or interfaces.
//
// Two ways to use it:
//  - PPB tests: Start() serves the browser end on a thread and installs a
//    module-side client channel as the proxy's main channel.
//  - Whole-process tests: ModuleProcess (below) forks a child that runs
//    ModuleRuntimeMain on descriptor 3, and drives it as the browser does.
#ifndef SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_BROWSER_H_
#define SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_BROWSER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "srpc/srpc_channel.h"
#include "srpc/srpc_service.h"

namespace proxy_testing {

// What the fake browser knows and has seen. Guarded by |mutex|: the
// browser's methods run on the serving thread.
struct BrowserState {
  std::mutex mutex;
  // Interfaces PPB_GetInterface says yes to (default: the 12 of the proxy).
  std::set<std::string> exported;
  // Method names ("PPB_Graphics2D_Flush") that answer SRPC_APP_ERROR.
  std::set<std::string> failing;
  // Every call, as "Name" followed by its int and string arguments
  // ("PPB_Graphics2D_Flush 100 1").
  std::vector<std::string> calls;
  // ReleaseResourceMultipleTimes: resource -> total count returned.
  std::map<int32_t, int32_t> released;
  // Flush callback ids in order.
  std::vector<int32_t> flush_callback_ids;
  // Image resources: id -> (memfd, desc bytes).
  struct Image {
    int32_t fd;
    int32_t width, height, stride;
    uint32_t shm_size;
  };
  std::map<int32_t, Image> images;
  // Overrides of the next ImageData_Describe answer, for hostile cases.
  bool describe_override = false;
  int32_t describe_success = 1;
  uint32_t describe_desc_bytes = 16;
  int32_t describe_shm_size = -1;  // -1: the real size
  int32_t describe_stride = -1;    // -1: width x 4
  // The memory is cut down to this many bytes before it is handed over, so
  // that it is smaller than the size stated for it (-1: left as made).
  int32_t describe_real_size = -1;
  int32_t next_graphics = 100;
  int32_t next_image = 200;
  // Audio, audio configs, URL loaders, requests and responses.
  int32_t next_resource = 300;
  // The browser's end of an audio sync socket: StopPlayback writes the stop
  // value (-1) to it before answering, when it is open.
  int32_t audio_sync_fd = -1;
  int32_t start_playback_answer = 1;
  int32_t stop_playback_answer = 1;
  // ReadResponseBody hands out up to the requested count of these bytes at
  // once and answers with the count (0 at the end).
  std::string response_body;
  size_t response_body_offset = 0;
  // When set, ReadResponseBody answers this instead of the count.
  bool read_answer_override = false;
  int32_t read_answer = 0;
  // The encoded values SetProperty received, in order.
  std::vector<std::string> property_values;

  BrowserState();
  ~BrowserState();
  size_t CountCalls(const std::string& prefix);
};

// The browser's handler table (all 60 methods, one dispatcher); its service
// text is what the browser hands the module at initialisation.
std::vector<vesk::HandlerEntry> BrowserHandlerTable();
std::string BrowserServiceText();

// Browser end served on a thread; module end as the proxy's main channel.
class FakeBrowser {
 public:
  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  BrowserState& state() { return state_; }
  vesk::SrpcChannel* module_channel() { return &module_channel_; }

 private:
  BrowserState state_;
  int module_fd_ = -1;
  int browser_fd_ = -1;
  vesk::SrpcChannel module_channel_;
  std::thread server_;
};

// A module process: a forked child running ModuleRuntimeMain with a
// listening socket on descriptor 3 and its standard error on a pipe. The
// parent connects and acts as the browser on |channel()|.
class ModuleProcess {
 public:
  // With a command, the child executes it instead (a module executable).
  explicit ModuleProcess(
      const std::vector<std::string>& command = std::vector<std::string>());
  ~ModuleProcess();
  ModuleProcess(const ModuleProcess&) = delete;
  ModuleProcess& operator=(const ModuleProcess&) = delete;

  // True once connected and the module's methods were discovered.
  bool connected() const { return connected_; }
  vesk::SrpcChannel* channel() { return &channel_; }
  BrowserState& state() { return state_; }

  // "PPP_InitializeModule:iihs:ii"; with_upcall gives the module an upcall
  // socket whose other end is served on a thread.
  vesk::VeskSrpcError Initialize(bool with_upcall, int32_t module_id,
                                 int32_t* module_pid, int32_t* init_result);
  // Waits for the child; returns its exit status (or 128 + signal) and
  // collects its standard error.
  int Wait();
  const std::string& stderr_text() const { return stderr_text_; }

 private:
  BrowserState state_;
  int pid_ = -1;
  int stderr_fd_ = -1;
  int browser_fd_ = -1;
  int upcall_browser_fd_ = -1;
  bool connected_ = false;
  bool waited_ = false;
  int status_ = -1;
  std::string stderr_text_;
  vesk::SrpcChannel channel_;
  std::thread upcall_server_;
};

// Makes SRPC usable in the test process (once) and marks the test thread as
// the main thread.
void InitTestProcess();

}  // namespace proxy_testing

#endif  // SRC_SHARED_PPAPI_PROXY_TESTING_FAKE_BROWSER_H_

// The scripted browser of the proxy's tests.
#include "src/shared/ppapi_proxy/testing/fake_browser.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/shared/ppapi_proxy/module_runtime_main.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "srpc/browser_methods.h"
#include "srpc/srpc_init.h"

namespace proxy_testing {
namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;

// Interface strings a new BrowserState exports. PPB_GetInterface compares the whole string,
// version included, so a test that erases "PPB_Core;0.3" makes the browser answer 0 for exactly
// that name.
const char* const kProxyInterfaces[] = {
    "PPB_Audio;0.5",           "PPB_AudioConfig;0.5",
    "PPB_Buffer(Dev);0.4",     "PPB_Core;0.3",
    "PPB_Graphics2D;0.3",      "PPB_Graphics3D(Dev);0.3",
    "PPB_ImageData;0.3",       "PPB_Instance;0.4",
    "PPB_URLLoader;0.1",       "PPB_URLRequestInfo;0.2",
    "PPB_URLResponseInfo;0.1", "PPB_Var(Deprecated);0.3",
};

// On entry value.count is the room in the reply buffer in bytes; on return it is the bytes
// written. A short buffer gets nothing rather than a cut-off array: four ints need 16 bytes, so
// room for 8 gives count 0.
void WriteInts(vesk::SrpcArg* out, const int32_t* ints, uint32_t count) {
  const uint32_t bytes = count * 4;
  if (out->value.count < bytes) {
    out->value.count = 0;
    return;
  }
  std::memcpy(out->data, ints, bytes);
  out->value.count = bytes;
}

// One dispatcher serves every browser method; it finds the method's name
// through the channel's server service.
void Dispatch(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  BrowserState* state =
      static_cast<BrowserState*>(rpc->channel->server_instance_data);
  const char* name = "";
  const char* inputs = "";
  const char* outputs = "";
  vesk::MethodNameAndTypes(rpc->channel->server, rpc->rpc_number, &name,
                           &inputs, &outputs);
  // The error stands until the method is known not to be in `failing`, so the early return below
  // replies with it.
  rpc->result = vesk::SRPC_APP_ERROR;
  // Held until the reply has been run, since the upcall thread and the test's own thread may use
  // the same state. A test must release this mutex before a call that can make the module call
  // back.
  std::lock_guard<std::mutex> lock(state->mutex);
  std::string call = name;
  // Integer and string arguments go into the record, other types are skipped: inputs "iIi" with 9,
  // an array and 1 give "name 9 1".
  for (size_t i = 0; inputs[i] != '\0'; ++i) {
    if (inputs[i] == 'i') call += " " + std::to_string(in[i]->value.i);
    if (inputs[i] == 's')
      call += std::string(" ") + static_cast<char*>(in[i]->data);
  }
  // Recorded before the failure check, so calls scripted to fail are counted too.
  state->calls.push_back(call);
  const std::string method = name;
  if (state->failing.count(method) != 0) {
    done->Run(done);
    return;
  }
  rpc->result = vesk::SRPC_OK;
  if (method == "PPB_GetInterface") {
    const char* interface_name = static_cast<const char*>(in[0]->data);
    out[0]->value.i = state->exported.count(interface_name) != 0 ? 1 : 0;
  } else if (method == "PPB_Core_GetTime") {
    out[0]->value.d = 1234.5;
  } else if (method == "ReleaseResourceMultipleTimes") {
    // Adds up the references returned per resource, so several releases of one id show as their
    // sum.
    state->released[in[0]->value.i] += in[1]->value.i;
  } else if (method == "PPB_Graphics2D_Create") {
    // The size must be exactly two int32 values (8 bytes); anything else yields resource 0.
    out[0]->value.i = in[1]->value.count == 8 ? state->next_graphics++ : 0;
  } else if (method == "PPB_Graphics2D_Describe") {
    const int32_t size[2] = {64, 32};
    WriteInts(out[0], size, 2);
    out[1]->value.i = 1;
    out[2]->value.i = 1;
  } else if (method == "PPB_Graphics2D_Flush") {
    // Kept so that the test can complete the flush itself, by sending this id back in
    // RunCompletionCallback.
    state->flush_callback_ids.push_back(in[1]->value.i);
    out[0]->value.i = -1;  // completion pending
  } else if (method == "PPB_ImageData_GetNativeImageDataFormat") {
    out[0]->value.i = 0;
  } else if (method == "PPB_ImageData_IsImageDataFormatSupported") {
    out[0]->value.i = (in[0]->value.i == 0 || in[0]->value.i == 1) ? 1 : 0;
  } else if (method == "PPB_ImageData_Create") {
    int32_t size[2] = {0, 0};
    if (in[2]->value.count != 8) {
      out[0]->value.i = 0;
    } else {
      std::memcpy(size, in[2]->data, 8);
      BrowserState::Image image;
      image.width = size[0];
      image.height = size[1];
      // Four bytes per pixel without row padding: a 20 by 10 image has stride 80 and 800 bytes of
      // shared memory.
      image.stride = size[0] * 4;
      image.shm_size = static_cast<uint32_t>(image.stride * image.height);
      // The state owns this descriptor until its destructor closes it. Tests read pixels through
      // it while the module draws into its own mapping.
      image.fd = memfd_create("fake-image", MFD_CLOEXEC);
      if (image.fd < 0 || ftruncate(image.fd, image.shm_size) != 0) {
        out[0]->value.i = 0;
      } else {
        const int32_t id = state->next_image++;
        state->images[id] = image;
        out[0]->value.i = id;
      }
    }
  } else if (method == "PPB_ImageData_Describe") {
    auto found = state->images.find(in[0]->value.i);
    if (found == state->images.end()) {
      out[1]->value.h = -1;
      rpc->result = vesk::SRPC_APP_ERROR;
    } else {
      const BrowserState::Image& image = found->second;
      const int32_t desc[4] = {0, image.width, image.height, image.stride};
      WriteInts(out[0], desc, 4);
      out[1]->value.h = image.fd;
      out[2]->value.i = static_cast<int32_t>(image.shm_size);
      out[3]->value.i = 1;
      // Lets a test send a malformed description. The byte count and success flag are replaced
      // whenever the override is on; the other three fields keep their true values while set to
      // -1.
      if (state->describe_override) {
        out[0]->value.count = state->describe_desc_bytes;
        out[3]->value.i = state->describe_success;
        if (state->describe_shm_size != -1) {
          out[2]->value.i = state->describe_shm_size;
        }
        if (state->describe_stride != -1) {
          const int32_t stride = state->describe_stride;
          // The stride is the fourth int32 of the description, hence byte offset 12.
          std::memcpy(static_cast<char*>(out[0]->data) + 12, &stride, 4);
        }
        // Resizes the memory itself without changing the size reported above, so a reply can claim
        // 800 bytes over a file that holds 400.
        if (state->describe_real_size != -1 &&
            ftruncate(image.fd, state->describe_real_size) != 0) {
          rpc->result = vesk::SRPC_APP_ERROR;
        }
      }
    }
  } else if (method == "PPB_Instance_BindGraphics") {
    out[0]->value.i = 1;
  } else if (method == "PPB_Instance_GetWindowObject") {
    // The int32 var 7.
    const int32_t var[2] = {3, 7};
    WriteInts(out[0], var, 2);
  } else if (method == "PPB_Audio_Create" ||
             method == "PPB_AudioConfig_CreateStereo16Bit" ||
             method == "PPB_URLLoader_Create" ||
             method == "PPB_URLRequestInfo_Create" ||
             method == "PPB_URLLoader_GetResponseInfo") {
    // These kinds share one counter, so their ids never collide with each other: a loader made
    // first may get 5 and the request after it 6.
    out[0]->value.i = state->next_resource++;
  } else if (method == "PPB_Audio_IsAudio" ||
             method == "PPB_AudioConfig_IsAudioConfig" ||
             method == "PPB_URLLoader_IsURLLoader" ||
             method == "PPB_URLRequestInfo_IsURLRequestInfo" ||
             method == "PPB_URLResponseInfo_IsURLResponseInfo") {
    out[0]->value.i = 1;
  } else if (method == "PPB_Audio_GetCurrentConfig") {
    out[0]->value.i = 77;
  } else if (method == "PPB_Audio_StartPlayback") {
    out[0]->value.i = state->start_playback_answer;
  } else if (method == "PPB_Audio_StopPlayback") {
    if (state->audio_sync_fd >= 0) {
      // The four bytes read as -1 in an int32. They are written before the answer is sent, so the
      // marker is already waiting on the sync descriptor when the module's stop call returns.
      const unsigned char stop[4] = {0xff, 0xff, 0xff, 0xff};
      if (write(state->audio_sync_fd, stop, 4) != 4) {
        rpc->result = vesk::SRPC_APP_ERROR;
      }
    }
    out[0]->value.i = state->stop_playback_answer;
  } else if (method == "PPB_AudioConfig_RecommendSampleFrameCount") {
    // Raises small requests to 512 and passes others through: 100 becomes 512, 1024 stays 1024.
    out[0]->value.i = in[1]->value.i < 512 ? 512 : in[1]->value.i;
  } else if (method == "PPB_AudioConfig_GetSampleRate") {
    out[0]->value.i = 44100;
  } else if (method == "PPB_AudioConfig_GetSampleFrameCount") {
    out[0]->value.i = 1024;
  } else if (method == "PPB_URLLoader_Open" ||
             method == "PPB_URLLoader_FinishStreamingToFile") {
    out[0]->value.i = -1;  // completion pending
  } else if (method == "PPB_URLLoader_ReadResponseBody") {
    const size_t wanted =
        in[1]->value.i < 0 ? 0 : static_cast<size_t>(in[1]->value.i);
    // The inner minimum keeps the unsigned subtraction from wrapping when the offset lies beyond
    // the body.
    const size_t left =
        state->response_body.size() -
        std::min(state->response_body.size(), state->response_body_offset);
    // The smallest of request, remaining body and reply buffer. With a 10-byte body at offset 8, a
    // request for 4 gets 2 bytes, and the next one gets 0.
    size_t count = std::min(std::min(wanted, left),
                            static_cast<size_t>(out[0]->value.count));
    if (count != 0) {
      std::memcpy(out[0]->data,
                  state->response_body.data() + state->response_body_offset,
                  count);
    }
    state->response_body_offset += count;
    out[0]->value.count = static_cast<uint32_t>(count);
    // The override changes just the reported number; the bytes and the offset advance as usual, so
    // the two can disagree.
    out[1]->value.i = state->read_answer_override ? state->read_answer
                                                  : static_cast<int32_t>(count);
  } else if (method == "PPB_URLRequestInfo_SetProperty") {
    // Built with an explicit length because the serialized value may contain zero bytes.
    state->property_values.push_back(
        std::string(static_cast<const char*>(in[2]->data), in[2]->value.count));
    out[0]->value.i = 1;
  } else if (method == "PPB_URLResponseInfo_GetProperty") {
    // The int32 var 200.
    const int32_t var[2] = {3, 200};
    WriteInts(out[0], var, 2);
  } else if (method == "PPB_URLResponseInfo_GetBodyAsFileRef") {
    out[0]->value.i = 0;
  } else if (method == "PPB_Graphics2D_PaintImageData" ||
             method == "PPB_Graphics2D_Scroll" ||
             method == "PPB_Graphics2D_ReplaceContents" ||
             method == "PPB_Core_AddRefResource" ||
             method == "PPB_Core_ReleaseResource") {
    // Recorded only.
  } else {
    // A method that is in the signature table but has no scripted answer here fails visibly
    // instead of returning unset outputs.
    rpc->result = vesk::SRPC_APP_ERROR;
  }
  done->Run(done);
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

BrowserState::BrowserState() {
  for (const char* name : kProxyInterfaces) exported.insert(name);
}

BrowserState::~BrowserState() {
  for (auto& image : images) close(image.second.fd);
}

// Takes the state's mutex, so the caller must not hold it. Matching is by prefix: "Open 5" would
// also count "Open 55", which a trailing space in the prefix prevents.
size_t BrowserState::CountCalls(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex);
  size_t count = 0;
  for (const std::string& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) ++count;
  }
  return count;
}

std::vector<vesk::HandlerEntry> BrowserHandlerTable() {
  static const std::vector<vesk::HandlerEntry>* const table = [] {
    auto* entries = new std::vector<vesk::HandlerEntry>();
    for (const char* signature : vesk::kBrowserMethodSignatures) {
      entries->push_back(vesk::HandlerEntry{signature, Dispatch});
    }
    // The table is handed on as a bare pointer, so this null entry is what marks its end.
    entries->push_back(vesk::HandlerEntry{nullptr, nullptr});
    return entries;
  }();
  return *table;
}

// Derived from the table the server side uses, so client and server describe the same methods in
// the same order.
std::string BrowserServiceText() {
  std::vector<vesk::HandlerEntry> table = BrowserHandlerTable();
  vesk::SrpcService* service = vesk::NewServiceFromHandlers(table.data());
  std::string text = service->service_text;
  vesk::DeleteService(service);
  return text;
}

void InitTestProcess() {
  static const bool started = vesk::VeskSrpcModuleInit();
  (void)started;
}

// Every test in the binary may use SRPC, whichever runs first.
const bool srpc_started_for_tests = (InitTestProcess(), true);

// Plays both ends in one process: the module's end becomes the main channel for the calling
// thread, while a thread serves the browser's end. If the socket pair fails, no main channel is
// set.
FakeBrowser::FakeBrowser() {
  InitTestProcess();
  std::memset(&module_channel_, 0, sizeof(module_channel_));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return;
  module_fd_ = fds[0];
  browser_fd_ = fds[1];
  module_channel_.message_channel = vesk::MessageChannelNew(module_fd_);
  module_channel_.client =
      vesk::NewServiceFromText(BrowserServiceText().c_str());
  ppapi_proxy::SetMainChannel(&module_channel_);
  const int browser_fd = browser_fd_;
  BrowserState* state = &state_;
  server_ = std::thread([browser_fd, state] {
    static const std::vector<vesk::HandlerEntry> table = BrowserHandlerTable();
    vesk::RunServerLoop(browser_fd, table.data(), state);
  });
}

// The main channel is cleared only if it is still this one. The module's end must close before the
// join, which waits for the loop to end, and the browser's end stays open until that thread has
// finished with it.
FakeBrowser::~FakeBrowser() {
  if (ppapi_proxy::MainChannel() == &module_channel_) {
    ppapi_proxy::SetMainChannel(nullptr);
  }
  vesk::DestroyChannel(&module_channel_);
  CloseIfOpen(&module_fd_);  // the browser's loop sees end of stream
  if (server_.joinable()) server_.join();
  CloseIfOpen(&browser_fd_);
}

// Starts a module in a child process with the listening socket on descriptor 3 and connects to it.
// An empty command runs the module runtime inside the fork instead of executing a program. Each
// failure leaves connected_ unset, so tests check it before going on.
ModuleProcess::ModuleProcess(const std::vector<std::string>& command) {
  InitTestProcess();
  std::memset(&channel_, 0, sizeof(channel_));
  static int counter = 0;
  sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  const std::string name = "vesk-proxy-test-" + std::to_string(getpid()) + "-" +
                           std::to_string(++counter);
  // The leading zero byte selects Linux's abstract socket namespace, which leaves no file to
  // remove. Process id and counter keep names of parallel tests apart.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length is part of an abstract name, so trailing zeros must not be counted: a 22-character
  // name gives 2 + 1 + 22 = 25.
  const socklen_t address_size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  int err_pipe[2];
  if (listener < 0 || pipe(err_pipe) != 0) return;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), address_size) !=
          0 ||
      listen(listener, 1) != 0) {
    close(listener);
    return;
  }
  // Text still buffered at the fork would otherwise be printed by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(err_pipe[1], 2);
    // If the listener already is descriptor 3, it must be neither duplicated nor closed.
    if (listener != 3) {
      dup2(listener, 3);
      close(listener);
    }
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (!command.empty()) {
      std::vector<char*> args;
      for (const std::string& arg : command) {
        args.push_back(const_cast<char*>(arg.c_str()));
      }
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    const int status = ppapi_proxy::ModuleRuntimeMain();
    // _exit skips the exit handlers inherited from the test program and also the stdio flush, so
    // that is done by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  // While the parent held a write end, Wait would never reach the end of the module's standard
  // error.
  close(err_pipe[1]);
  stderr_fd_ = err_pipe[0];
  // Needs no wait for the child: the socket was listening before the fork, so the connection
  // queues until the module accepts it.
  browser_fd_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  const bool linked =
      connect(browser_fd_, reinterpret_cast<sockaddr*>(&address),
              address_size) == 0;
  close(listener);
  if (!linked || !vesk::InitClientChannel(&channel_, browser_fd_)) return;
  static const std::vector<vesk::HandlerEntry> table = BrowserHandlerTable();
  // Makes the channel two-way, so the module can call the browser while it handles a call.
  // Dispatch reads server_instance_data, so it must be set before the first call.
  vesk::SetServerService(&channel_, vesk::NewServiceFromHandlers(table.data()));
  channel_.server_instance_data = &state_;
  connected_ = true;
}

// Sends the first call to the module. With an upcall channel, a second thread serves the same
// BrowserState; without one, -1 is passed as the descriptor.
vesk::VeskSrpcError ModuleProcess::Initialize(bool with_upcall,
                                              int32_t module_id,
                                              int32_t* module_pid,
                                              int32_t* init_result) {
  int module_upcall_fd = -1;
  if (with_upcall) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
      return vesk::SRPC_INTERNAL_ERROR;
    }
    module_upcall_fd = fds[0];
    upcall_browser_fd_ = fds[1];
    const int browser_fd = upcall_browser_fd_;
    BrowserState* state = &state_;
    upcall_server_ = std::thread([browser_fd, state] {
      static const std::vector<vesk::HandlerEntry> table =
          BrowserHandlerTable();
      vesk::RunServerLoop(browser_fd, table.data(), state);
    });
  }
  const std::string text = BrowserServiceText();
  const vesk::VeskSrpcError result = vesk::CallBySignature(
      &channel_, "PPP_InitializeModule:iihs:ii", 0, module_id, module_upcall_fd,
      text.c_str(), module_pid, init_result);
  // The module has its own copy by now. Keeping this one open would stop the upcall loop from
  // seeing the end of the stream, and the destructor's join would hang.
  if (module_upcall_fd >= 0) close(module_upcall_fd);
  return result;
}

// Reads standard error to its end before reaping, since a module blocked on a full pipe would
// never exit. Later calls return the stored status.
int ModuleProcess::Wait() {
  if (waited_ || pid_ <= 0) return status_;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(stderr_fd_, buffer, sizeof(buffer));
    if (got <= 0) break;
    stderr_text_.append(buffer, static_cast<size_t>(got));
  }
  int raw_status = 0;
  waitpid(pid_, &raw_status, 0);
  waited_ = true;
  // Death by signal is reported the way shells do: SIGKILL, number 9, gives 137.
  status_ = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status)
                                  : 128 + WTERMSIG(raw_status);
  return status_;
}

// A module that was not waited for is killed first, so cleanup does not depend on it shutting
// down. Its death also closes its upcall end, which lets the join below return.
ModuleProcess::~ModuleProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  vesk::DestroyChannel(&channel_);
  CloseIfOpen(&browser_fd_);
  CloseIfOpen(&stderr_fd_);
  if (upcall_server_.joinable()) upcall_server_.join();
  CloseIfOpen(&upcall_browser_fd_);
}

}  // namespace proxy_testing

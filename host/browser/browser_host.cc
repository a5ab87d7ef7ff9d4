// The browser's side of a module connection: channel set-up, the host's
// state around the calls to the module (instances, views, completion
// delivery) and the upcall channel. The calls themselves: module_calls.cc.
#include "host/browser/browser_host.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "host/services/browser_services.h"

namespace vesk_host {

BrowserHost::BrowserHost(const BrowserHostOptions& options)
    : options_(options),
      calls_(&channel_,
             ModuleCalls::Hooks{
                 [this](const std::string& what) { state_.ReportFault(what); },
                 [this] {
                   // New audio streams first: the module needs them
                   // whatever paces its completions.
                   state_.audio().DeliverPending(&calls_);
                   if (options_.deliver_completions_after_calls) {
                     DeliverCompletions();
                   }
                 }}),
      state_(options) {
  vesk::VeskSrpcModuleInit();
}

BrowserHost::~BrowserHost() {
  StopUpcall();
  state_.FinishFaultReport();
  if (channel_ready_) vesk::DestroyChannel(&channel_);
}

void BrowserHost::StopUpcall() {
  if (upcall_desc_.valid()) shutdown(upcall_desc_.desc(), SHUT_RDWR);
  if (upcall_thread_.joinable()) upcall_thread_.join();
  upcall_desc_.Reset();
}

bool BrowserHost::InstallServer(std::string* error) {
  vesk::SrpcService* service =
      vesk::NewServiceFromHandlers(BrowserHandlerTable());
  if (service == nullptr) {
    *error = "cannot build the browser's service";
    return false;
  }
  vesk::SetServerService(&channel_, service);
  channel_.server_instance_data = state_.server_instance_data();
  return true;
}

bool BrowserHost::Connect(int connection_desc, std::string* error) {
  // Discovery is a call like any other for the watchdog.
  calls_.BeginOuterCall();
  bool discovered = vesk::InitClientChannel(&channel_, connection_desc);
  calls_.EndOuterCall();
  if (!discovered) {
    *error = "the module did not answer service discovery";
    return false;
  }
  channel_ready_ = true;
  const vesk::SrpcService* client = channel_.client;
  module_service_text_.assign(client->service_text,
                              client->service_text_length);
  // Discovery's answer carries the NUL; the text the service keeps does
  // not.
  module_service_text_.push_back('\0');
  return InstallServer(error);
}

bool BrowserHost::AttachServerOnly(int desc, std::string* error) {
  vesk::SrpcService* service =
      vesk::NewServiceFromHandlers(BrowserHandlerTable());
  if (service == nullptr ||
      !vesk::InitServerChannel(&channel_, desc, service,
                               state_.server_instance_data())) {
    vesk::DeleteService(service);
    *error = "cannot serve the browser's methods";
    return false;
  }
  channel_ready_ = true;
  return true;
}

void BrowserHost::Serve() { vesk::VeskSrpcRpcWait(&channel_, nullptr); }

std::string BrowserHost::browser_service_text() const {
  if (!channel_ready_ || channel_.server == nullptr) return std::string();
  return channel_.server->service_text;
}

vesk::VeskSrpcError BrowserHost::CallModuleV(const char* signature,
                                             va_list args) {
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.CallV(signature, args);
}

vesk::VeskSrpcError BrowserHost::CallModule(const char* signature, ...) {
  va_list args;
  va_start(args, signature);
  vesk::VeskSrpcError result = CallModuleV(signature, args);
  va_end(args);
  return result;
}

int BrowserHost::DeliverCompletions() {
  if (delivering_) return 0;
  if (state_.url().fetching()) state_.PollUrlFetches();
  delivering_ = true;
  // Only what is queued now: a callback that flushes again queues a
  // completion for the next round instead of looping here forever.
  size_t count = state_.pending_completions();
  int sent = 0;
  ModuleState::Completion completion;
  for (size_t i = 0;
       i < count && !broken() && state_.PopCompletion(&completion); ++i) {
    if (completion.flushed) {
      int32_t owner = completion.flushed->instance();
      if (owner != 0 && !state_.IsInstance(owner)) continue;
    }
    // Before the callback runs: it may start the next read at once.
    if (completion.on_sent) completion.on_sent();
    RunCompletionCallback(completion.callback_id, completion.result,
                          completion.data);
    ++sent;
  }
  delivering_ = false;
  return sent;
}

vesk::VeskSrpcError BrowserHost::InitializeModule(UpcallMode upcall,
                                                  int32_t* module_pid,
                                                  int32_t* init_result) {
  *module_pid = 0;
  *init_result = 0;
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    state_.ReportFault("cannot make the upcall channel");
    return vesk::SRPC_INTERNAL_ERROR;
  }
  vesk::ScopedDescriptor host_end(pair[0]), module_end(pair[1]);
  StopUpcall();
  if (upcall == UpcallMode::kServed) {
    upcall_desc_ = std::move(host_end);
    // The module learns the browser's methods on this channel by discovery
    // while the host still waits for PPP_InitializeModule's answer, so it
    // is served on a thread of its own. Nothing of the host's state is
    // reachable from it: every method but discovery is refused.
    upcall_thread_ = std::thread([desc = upcall_desc_.desc()] {
      vesk::RunServerLoop(desc, UpcallHandlerTable(), nullptr);
    });
  } else {
    host_end.Reset();
  }
  // The module gets its own copy of |module_end| with the call.
  vesk::VeskSrpcError result =
      calls_.InitializeModule(options_.module_id, module_end.desc(),
                              browser_service_text(), module_pid, init_result);
  if (result == vesk::SRPC_OK) module_pid_ = *module_pid;
  return result;
}

vesk::VeskSrpcError BrowserHost::ShutdownModule() {
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.ShutdownModule();
}

vesk::VeskSrpcError BrowserHost::GetInterface(const char* interface_name,
                                              bool* exported) {
  *exported = false;
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.GetInterface(interface_name, exported);
}

vesk::VeskSrpcError BrowserHost::DidCreate(
    int32_t instance,
    const std::vector<std::pair<std::string, std::string>>& attributes,
    bool* success) {
  *success = false;
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.DidCreate(instance, attributes, success);
}

vesk::VeskSrpcError BrowserHost::DidDestroy(int32_t instance) {
  // Flushes already done reach the instance while it still lives; any the
  // module starts from here on are never completed (it would find the
  // instance gone).
  DeliverCompletions();
  state_.compositor().Unbind(instance);
  state_.ForgetInstance(instance);
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.DidDestroy(instance);
}

void BrowserHost::DestroyAllInstances() {
  std::set<int32_t> live = state_.instances();
  for (int32_t instance : live) {
    if (broken()) return;
    DidDestroy(instance);
  }
}

vesk::VeskSrpcError BrowserHost::DidChangeView(int32_t instance,
                                               const Rect& position,
                                               const Rect& clip) {
  // The page's window is as large as the view it embeds the module in.
  state_.window().SetViewSize(static_cast<int32_t>(position.width),
                              static_cast<int32_t>(position.height));
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  const int32_t position_ints[4] = {static_cast<int32_t>(position.x),
                                    static_cast<int32_t>(position.y),
                                    static_cast<int32_t>(position.width),
                                    static_cast<int32_t>(position.height)};
  const int32_t clip_ints[4] = {
      static_cast<int32_t>(clip.x), static_cast<int32_t>(clip.y),
      static_cast<int32_t>(clip.width), static_cast<int32_t>(clip.height)};
  return calls_.DidChangeView(instance, position_ints, clip_ints);
}

vesk::VeskSrpcError BrowserHost::DidChangeFocus(int32_t instance,
                                                bool has_focus) {
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.DidChangeFocus(instance, has_focus);
}

vesk::VeskSrpcError BrowserHost::HandleInputEvent(int32_t instance,
                                                  const std::string& event,
                                                  bool* handled) {
  *handled = false;
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.HandleInputEvent(instance, event, handled);
}

vesk::VeskSrpcError BrowserHost::HandleDocumentLoad(int32_t instance,
                                                    int32_t url_loader,
                                                    bool* success) {
  *success = false;
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.HandleDocumentLoad(instance, url_loader, success);
}

vesk::VeskSrpcError BrowserHost::GetInstanceObject(int32_t instance,
                                                   ObjectRef* object) {
  *object = ObjectRef{0, 0};
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.GetInstanceObject(instance, object);
}

vesk::VeskSrpcError BrowserHost::RunCompletionCallback(
    int32_t callback_id, int32_t result, const std::string& data) {
  if (!channel_ready_) return vesk::SRPC_INTERNAL_ERROR;
  return calls_.RunCompletionCallback(callback_id, result, data);
}

}  // namespace vesk_host

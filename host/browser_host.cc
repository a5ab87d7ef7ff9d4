// The browser's side of a module connection: channel set-up, calls to the
// module, completion delivery and the upcall channel.
#include "host/browser_host.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/browser_services.h"
#include "srpc/module_signatures.h"

namespace vesk_host {

const char* const kServedInterfaces[] = {
    "PPB_Core;0.3",
    "PPB_Graphics2D;0.3",
    "PPB_ImageData;0.3",
    "PPB_Instance;0.4",
    // The module keeps vars itself but asks whether the browser takes part.
    "PPB_Var(Deprecated);0.3",
};
const size_t kServedInterfaceCount =
    sizeof(kServedInterfaces) / sizeof(kServedInterfaces[0]);

namespace {

// Faults kept per module; later ones are only counted on stderr.
constexpr size_t kMaxRecordedFaults = 1000;

}  // namespace

BrowserHost::BrowserHost(const BrowserHostOptions& options)
    : options_(options), compositor_(options.frame_sink) {
  vesk::VeskSrpcModuleInit();
}

BrowserHost::~BrowserHost() {
  StopUpcall();
  if (channel_ready_) vesk::DestroyChannel(&channel_);
}

void BrowserHost::StopUpcall() {
  if (upcall_desc_ >= 0) shutdown(upcall_desc_, SHUT_RDWR);
  if (upcall_thread_.joinable()) upcall_thread_.join();
  if (upcall_desc_ >= 0) close(upcall_desc_);
  upcall_desc_ = -1;
}

bool BrowserHost::InstallServer(std::string* error) {
  vesk::SrpcService* service =
      vesk::NewServiceFromHandlers(BrowserHandlerTable());
  if (service == nullptr) {
    *error = "cannot build the browser's service";
    return false;
  }
  vesk::SetServerService(&channel_, service);
  // Ties the channel to this object's address, as AttachServerOnly does by passing this; the
  // object must not move while the channel is in use.
  channel_.server_instance_data = this;
  return true;
}

bool BrowserHost::Connect(int connection_desc, std::string* error) {
  // Discovery is a call like any other for the watchdog.
  outer_call_started_ns_ =
      std::chrono::steady_clock::now().time_since_epoch().count();
  bool discovered = vesk::InitClientChannel(&channel_, connection_desc);
  outer_call_started_ns_ = 0;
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
      !vesk::InitServerChannel(&channel_, desc, service, this)) {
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

// Withheld names are checked first and win over the table. The match is exact, version included:
// "PPB_Core;0.3" is served, while "PPB_Core" or "PPB_Core;0.4" is not.
bool BrowserHost::ExportsInterface(const char* name) const {
  if (name == nullptr || options_.withheld_interfaces.count(name) != 0) {
    return false;
  }
  for (size_t i = 0; i < kServedInterfaceCount; ++i) {
    if (strcmp(kServedInterfaces[i], name) == 0) return true;
  }
  return false;
}

void BrowserHost::ReportFault(const std::string& what) {
  if (options_.report_faults_on_stderr) {
    fprintf(stderr, "vesk-host: module fault: %s\n", what.c_str());
  }
  if (faults_.size() < kMaxRecordedFaults) faults_.push_back(what);
}

vesk::VeskSrpcError BrowserHost::CallModuleV(const char* signature,
                                             va_list args) {
  if (!channel_ready_ || broken_ || channel_.client == nullptr) {
    return vesk::SRPC_INTERNAL_ERROR;
  }
  if (call_depth_++ == 0) {
    outer_call_started_ns_ =
        std::chrono::steady_clock::now().time_since_epoch().count();
  }
  vesk::VeskSrpcError result =
      vesk::CallBySignatureV(&channel_, signature, args);
  if (--call_depth_ == 0) outer_call_started_ns_ = 0;
  if (result == vesk::SRPC_INTERNAL_ERROR) {
    // The transport failed: the module died, answered out of protocol or
    // stopped answering. The stream position is unknown from here on.
    broken_ = true;
    ReportFault(std::string("no valid answer to ") + signature);
  }
  if (call_depth_ == 0 && options_.deliver_completions_after_calls) {
    DeliverCompletions();
  }
  return result;
}

vesk::VeskSrpcError BrowserHost::CallModule(const char* signature, ...) {
  va_list args;
  va_start(args, signature);
  vesk::VeskSrpcError result = CallModuleV(signature, args);
  va_end(args);
  return result;
}

void BrowserHost::QueueCompletion(int32_t callback_id, int32_t result,
                                  std::shared_ptr<Graphics2D> flushed) {
  completions_.push_back(Completion{callback_id, result, std::move(flushed)});
}

int BrowserHost::DeliverCompletions() {
  if (delivering_) return 0;
  delivering_ = true;
  // Only what is queued now: a callback that flushes again queues a
  // completion for the next round instead of looping here forever.
  size_t count = completions_.size();
  int sent = 0;
  for (size_t i = 0; i < count && !completions_.empty() && !broken_; ++i) {
    Completion completion = std::move(completions_.front());
    completions_.pop_front();
    if (completion.flushed) {
      completion.flushed->set_flush_pending(false);
      int32_t owner = completion.flushed->instance();
      if (owner != 0 && !IsInstance(owner)) continue;
    }
    RunCompletionCallback(completion.callback_id, completion.result,
                          std::string());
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
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    ReportFault("cannot make the upcall channel");
    return vesk::SRPC_INTERNAL_ERROR;
  }
  StopUpcall();
  if (upcall == UpcallMode::kServed) {
    upcall_desc_ = pair[0];
    // The module learns the browser's methods on this channel by discovery
    // while the host still waits for PPP_InitializeModule's answer, so it
    // is served on a thread of its own. Nothing of the host's state is
    // reachable from it: every method but discovery is refused.
    upcall_thread_ = std::thread([desc = pair[0]] {
      vesk::RunServerLoop(desc, UpcallHandlerTable(), nullptr);
    });
  } else {
    close(pair[0]);
  }
  std::string text = browser_service_text();
  vesk::VeskSrpcError result = CallModule(
      "PPP_InitializeModule:iihs:ii", static_cast<int32_t>(0),
      options_.module_id, pair[1], text.c_str(), module_pid, init_result);
  // The module has its own copy now (or never will).
  close(pair[1]);
  if (result == vesk::SRPC_OK) module_pid_ = *module_pid;
  return result;
}

vesk::VeskSrpcError BrowserHost::ShutdownModule() {
  return CallModule("PPP_ShutdownModule::");
}

vesk::VeskSrpcError BrowserHost::GetInterface(const char* interface_name,
                                              bool* exported) {
  int32_t flag = 0;
  vesk::VeskSrpcError result =
      CallModule("PPP_GetInterface:s:i", interface_name, &flag);
  *exported = result == vesk::SRPC_OK && flag != 0;
  return result;
}

// Ids count up from 1 and are not reused after DidDestroy, so 0 stays free to mean no instance.
// The id is registered before DidCreate, so requests the module makes inside that call already
// pass IsInstance. A failed DidCreate does not remove it; DidDestroy does.
int32_t BrowserHost::CreateInstanceId() {
  int32_t instance = next_instance_++;
  instances_.insert(instance);
  return instance;
}

vesk::VeskSrpcError BrowserHost::DidCreate(
    int32_t instance,
    const std::vector<std::pair<std::string, std::string>>& attributes,
    bool* success) {
  // Names and values travel as NUL-terminated strings laid end to end.
  std::string names, values;
  for (const auto& attribute : attributes) {
    names.append(attribute.first).push_back('\0');
    values.append(attribute.second).push_back('\0');
  }
  int32_t ok = 0;
  vesk::VeskSrpcError result =
      CallModule("PPP_Instance_DidCreate:iiCC:i", instance,
                 static_cast<int32_t>(attributes.size()),
                 static_cast<uint32_t>(names.size()), names.data(),
                 static_cast<uint32_t>(values.size()), values.data(), &ok);
  *success = result == vesk::SRPC_OK && ok != 0;
  return result;
}

vesk::VeskSrpcError BrowserHost::DidDestroy(int32_t instance) {
  // Flushes already done reach the instance while it still lives; any the
  // module starts from here on are never completed (it would find the
  // instance gone).
  DeliverCompletions();
  compositor_.Unbind(instance);
  instances_.erase(instance);
  return CallModule("PPP_Instance_DidDestroy:i:", instance);
}

void BrowserHost::DestroyAllInstances() {
  std::set<int32_t> live = instances_;
  for (int32_t instance : live) {
    if (broken_) return;
    DidDestroy(instance);
  }
}

vesk::VeskSrpcError BrowserHost::DidChangeView(int32_t instance,
                                               const Rect& position,
                                               const Rect& clip) {
  // The page's window is as large as the view it embeds the module in.
  window_.SetViewSize(static_cast<int32_t>(position.width),
                      static_cast<int32_t>(position.height));
  int32_t position_ints[4] = {static_cast<int32_t>(position.x),
                              static_cast<int32_t>(position.y),
                              static_cast<int32_t>(position.width),
                              static_cast<int32_t>(position.height)};
  int32_t clip_ints[4] = {
      static_cast<int32_t>(clip.x), static_cast<int32_t>(clip.y),
      static_cast<int32_t>(clip.width), static_cast<int32_t>(clip.height)};
  return CallModule("PPP_Instance_DidChangeView:iII:", instance, 4u,
                    position_ints, 4u, clip_ints);
}

vesk::VeskSrpcError BrowserHost::DidChangeFocus(int32_t instance,
                                                bool has_focus) {
  return CallModule("PPP_Instance_DidChangeFocus:ib:", instance,
                    has_focus ? 1 : 0);
}

vesk::VeskSrpcError BrowserHost::HandleInputEvent(int32_t instance,
                                                  const std::string& event,
                                                  bool* handled) {
  int32_t flag = 0;
  vesk::VeskSrpcError result =
      CallModule("PPP_Instance_HandleInputEvent:iC:i", instance,
                 static_cast<uint32_t>(event.size()), event.data(), &flag);
  *handled = result == vesk::SRPC_OK && flag != 0;
  return result;
}

vesk::VeskSrpcError BrowserHost::HandleDocumentLoad(int32_t instance,
                                                    int32_t url_loader,
                                                    bool* success) {
  int32_t flag = 0;
  vesk::VeskSrpcError result = CallModule(
      "PPP_Instance_HandleDocumentLoad:ii:i", instance, url_loader, &flag);
  *success = result == vesk::SRPC_OK && flag != 0;
  return result;
}

vesk::VeskSrpcError BrowserHost::GetInstanceObject(int32_t instance,
                                                   ObjectRef* object) {
  char bytes[16] = {};
  uint32_t byte_count = sizeof(bytes);
  vesk::VeskSrpcError result = CallModule("PPP_Instance_GetInstanceObject:i:C",
                                          instance, &byte_count, bytes);
  *object = ObjectRef{0, 0};
  if (result != vesk::SRPC_OK) return result;
  if (byte_count != sizeof(bytes)) {
    ReportFault("GetInstanceObject answered " + std::to_string(byte_count) +
                " bytes instead of an object reference");
    return vesk::SRPC_APP_ERROR;
  }
  uint64_t id =
      LoadLE32(bytes) | (static_cast<uint64_t>(LoadLE32(bytes + 4)) << 32);
  uint64_t pid =
      LoadLE32(bytes + 8) | (static_cast<uint64_t>(LoadLE32(bytes + 12)) << 32);
  object->object_id = id;
  object->pid = static_cast<int64_t>(pid);
  return result;
}

vesk::VeskSrpcError BrowserHost::RunCompletionCallback(
    int32_t callback_id, int32_t result, const std::string& data) {
  return CallModule("RunCompletionCallback:iiC:", callback_id, result,
                    static_cast<uint32_t>(data.size()), data.data());
}

}  // namespace vesk_host

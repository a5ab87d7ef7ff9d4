// The browser's side of one module connection. It learns the module's
// methods by discovery, serves the browser methods the module calls (on the
// same channel, also while it waits for the module: calls nest), calls the
// module's entry points, instance methods and completions, and delivers the
// completions queued in the module's state (ModuleState, which the browser
// methods serve).
//
// Threads: everything runs on the thread that calls BrowserHost's methods
// (the host's main thread), except the upcall channel, which a thread of its
// own serves from InitializeModule until the BrowserHost is destroyed.
//
// Flush completions are never sent while the module is inside the call that
// requested them: they are queued and delivered as the browser's next
// requests once the outermost call to the module has returned
// (DeliverCompletions, run automatically after each call unless turned off).
#ifndef HOST_BROWSER_BROWSER_HOST_H_
#define HOST_BROWSER_BROWSER_HOST_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/base/geometry.h"
#include "host/module/module_calls.h"
#include "host/services/module_state.h"
#include "platform/scoped_descriptor.h"
#include "ppapi/c/object_ref.h"
#include "srpc/srpc.h"

namespace vesk_host {

// The module state's options, and how the host calls the module.
struct BrowserHostOptions : ModuleStateOptions {
  // Send queued completions after every outermost call to the module.
  bool deliver_completions_after_calls = true;
  // The module id handed to PPP_InitializeModule.
  int32_t module_id = 1;
};

// How InitializeModule hands over the upcall channel.
enum class UpcallMode {
  kServed,      // a socketpair whose other end a host thread serves
  kClosedPeer,  // a socketpair whose other end is already closed, so the
                // module cannot build its upcall channel
};

class BrowserHost {
 public:
  explicit BrowserHost(const BrowserHostOptions& options);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Speaks to the module on |connection_desc| (not owned; it must stay open
  // while this object lives): discovery, then the browser methods are
  // served on the same channel. False with |error| set on failure.
  bool Connect(int connection_desc, std::string* error);
  // Serves the browser methods on |desc| without discovering anything, for
  // a peer that only calls the browser (tests). Serve() then answers
  // requests until the peer closes the connection.
  bool AttachServerOnly(int desc, std::string* error);
  void Serve();

  // The module's discovery answer (including its NUL) and the browser's own
  // service text handed to the module at initialisation.
  const std::string& module_service_text() const {
    return module_service_text_;
  }
  std::string browser_service_text() const;

  // --- Calls to the module. Each returns the SRPC result. -----------------
  vesk::VeskSrpcError InitializeModule(UpcallMode upcall, int32_t* module_pid,
                                       int32_t* init_result);
  vesk::VeskSrpcError ShutdownModule();
  vesk::VeskSrpcError GetInterface(const char* interface_name, bool* exported);
  vesk::VeskSrpcError DidCreate(
      int32_t instance,
      const std::vector<std::pair<std::string, std::string>>& attributes,
      bool* success);
  // Delivers the completions queued so far first; completions for the
  // instance's contexts queued after that are dropped.
  vesk::VeskSrpcError DidDestroy(int32_t instance);
  // DidDestroy for every instance still alive, as a browser does before it
  // shuts a module down.
  void DestroyAllInstances();
  vesk::VeskSrpcError DidChangeView(int32_t instance, const Rect& position,
                                    const Rect& clip);
  vesk::VeskSrpcError DidChangeFocus(int32_t instance, bool has_focus);
  vesk::VeskSrpcError HandleInputEvent(int32_t instance,
                                       const std::string& event, bool* handled);
  vesk::VeskSrpcError HandleDocumentLoad(int32_t instance, int32_t url_loader,
                                         bool* success);
  vesk::VeskSrpcError GetInstanceObject(int32_t instance, ObjectRef* object);
  vesk::VeskSrpcError RunCompletionCallback(int32_t callback_id, int32_t result,
                                            const std::string& read_data);
  // Any module method by signature, with CallBySignature's argument forms.
  // Counts as a call for completion delivery; fails with 267 without
  // sending once the connection is broken.
  vesk::VeskSrpcError CallModule(const char* signature, ...);
  vesk::VeskSrpcError CallModuleV(const char* signature, va_list args);

  // Sends the completions queued so far (not those their callbacks queue in
  // turn) as RunCompletionCallback requests. Returns how many were sent.
  // Completions of contexts whose instance has been destroyed are dropped:
  // the module's callback would find its instance gone.
  int DeliverCompletions();

  // True once a call failed at the transport level (the module died, broke
  // the protocol, stopped answering or stopped reading the answers to its
  // requests): nothing more is sent.
  bool broken() const { return calls_.broken(); }
  int32_t module_pid() const { return module_pid_; }
  // When the outermost call now waiting for the module began, as
  // std::chrono::steady_clock nanoseconds; 0 when none waits. Readable
  // from any thread (a watchdog).
  int64_t outer_call_started_ns() const {
    return calls_.outer_call_started_ns();
  }
  // The calls to the module themselves.
  ModuleCalls& calls() { return calls_; }

  // The state the browser methods serve: resources, memory, compositor,
  // audio delivery, URL state, objects, instances, queued completions and
  // faults.
  ModuleState& state() { return state_; }
  const ModuleState& state() const { return state_; }

 private:
  bool InstallServer(std::string* error);
  void StopUpcall();

  BrowserHostOptions options_;
  vesk::SrpcChannel channel_ = {};
  bool channel_ready_ = false;
  std::string module_service_text_;
  ModuleCalls calls_;
  bool delivering_ = false;
  int32_t module_pid_ = 0;
  ModuleState state_;

  vesk::ScopedDescriptor upcall_desc_;
  std::thread upcall_thread_;
};

}  // namespace vesk_host

#endif  // HOST_BROWSER_BROWSER_HOST_H_

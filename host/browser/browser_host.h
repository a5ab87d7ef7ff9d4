// The browser's side of one module connection. It learns the module's
// methods by discovery, serves the browser methods the module calls (on the
// same channel, also while it waits for the module: calls nest), calls the
// module's entry points, instance methods and completions, and keeps the
// module's resources, 2D contexts and flush completions.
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

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_delivery.h"
#include "host/audio/audio_sink.h"
#include "host/objects/browser_objects.h"
#include "host/graphics/compositor.h"
#include "host/base/fault_log.h"
#include "host/graphics/frame_sink.h"
#include "host/base/geometry.h"
#include "host/base/memory_budget.h"
#include "host/module/module_calls.h"
#include "host/services/resource_table.h"
#include "host/url/url_state.h"
#include "host/objects/window_object.h"
#include "platform/scoped_descriptor.h"
#include "ppapi/c/object_ref.h"
#include "srpc/srpc.h"

namespace vesk_host {

// The browser interfaces the host serves and answers yes for.
extern const char* const kServedInterfaces[];
extern const size_t kServedInterfaceCount;

// The id of the host's window object in the ObjectRefs it hands out; its
// pid is the host's process id.
constexpr uint64_t kWindowObjectId = 1;

struct BrowserHostOptions {
  // Receives the frames of bound contexts; not owned, may be null.
  FrameSink* frame_sink = nullptr;
  // Interfaces to answer "no" for although the host serves them (to see how
  // a module copes without one).
  std::set<std::string> withheld_interfaces;
  // Send queued completions after every outermost call to the module.
  bool deliver_completions_after_calls = true;
  // Print module faults on standard error as they are recorded (the first
  // few of each kind; later ones as counts, at most one line a second).
  bool report_faults_on_stderr = true;
  // The module id handed to PPP_InitializeModule.
  int32_t module_id = 1;
  // Answers the module's requests on browser objects; not owned. Null: the
  // host's own window object only.
  BrowserObjects* browser_objects = nullptr;
  // Receives the module's audio, on the streams' clock threads; not owned,
  // may be null (the streams then play into nothing).
  AudioSink* audio_sink = nullptr;
  // What the module may load through its URL loaders.
  UrlAccess url_access;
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
  // A new instance id, known to the host from now on (the module learns it
  // through DidCreate).
  int32_t CreateInstanceId();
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
  size_t pending_completions() const { return completions_.size(); }
  // Takes the oldest queued completion without sending it, as if it had
  // been sent: for a peer that only calls the browser (tests). False when
  // none is queued.
  bool TakeCompletion(int32_t* callback_id, int32_t* result,
                      std::string* data);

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

  // --- State the browser services keep (main thread). --------------------
  ResourceTable& resources() { return resources_; }
  MemoryBudget& memory() { return memory_; }
  Compositor& compositor() { return compositor_; }
  // New audio streams wait here until the module can take them (sent
  // after each outermost call).
  AudioDelivery& audio() { return audio_; }
  // The window object the module reaches through GetWindowObject.
  WindowObject& window() { return window_; }
  // The browser objects the module's object requests reach.
  BrowserObjects& browser_objects() {
    return options_.browser_objects != nullptr ? *options_.browser_objects
                                               : window_objects_;
  }
  bool IsInstance(int32_t instance) const {
    return instances_.count(instance) != 0;
  }
  bool ExportsInterface(const char* name) const;
  void QueueCompletion(int32_t callback_id, int32_t result,
                       std::shared_ptr<Graphics2D> flushed);
  // A completion carrying |data| (read bytes); |on_sent| runs as it is
  // sent, before the module's callback runs (which may start the next
  // read).
  void QueueCompletion(int32_t callback_id, int32_t result, std::string data,
                       std::function<void()> on_sent);
  // The module's URL loading state.
  UrlState& url() { return url_; }
  // Queues the Open completions of fetches that have ended.
  void PollUrlFetches();

  // Records something the module did wrong; the request that showed it has
  // been answered with a failure.
  void ReportFault(const std::string& what);
  // The first kMaxRecordedFaults faults, and how many there were in all.
  const std::vector<std::string>& faults() const { return faults_.recorded(); }
  uint64_t fault_count() const { return faults_.total(); }
  // Prints the faults only counted so far and their total (see FaultLog).
  void FinishFaultReport() { faults_.Finish(); }

 private:
  struct Completion {
    int32_t callback_id;
    int32_t result;
    std::shared_ptr<Graphics2D> flushed;  // its flush is pending until sent
    std::string data;
    std::function<void()> on_sent;
  };

  bool InstallServer(std::string* error);
  void StopUpcall();

  BrowserHostOptions options_;
  vesk::SrpcChannel channel_ = {};
  bool channel_ready_ = false;
  std::string module_service_text_;
  FaultLog faults_;
  ModuleCalls calls_;
  bool delivering_ = false;
  int32_t module_pid_ = 0;
  int32_t next_instance_ = 1;
  std::set<int32_t> instances_;

  MemoryBudget memory_;
  AudioDelivery audio_;
  // After memory_, which its images and audio streams give back to.
  ResourceTable resources_;
  Compositor compositor_;
  WindowObject window_;
  WindowBrowserObjects window_objects_{&window_};
  std::deque<Completion> completions_;
  // After the resources and completions: its fetches hold loaders, whose
  // descriptors go back to |memory_|.
  UrlState url_;

  vesk::ScopedDescriptor upcall_desc_;
  std::thread upcall_thread_;
};

}  // namespace vesk_host

#endif  // HOST_BROWSER_BROWSER_HOST_H_

// The state of one module connection that the browser methods serve: its
// resources and memory budget, the compositor its contexts are bound to,
// new audio streams awaiting delivery, its URL loading state, the window
// and browser objects it reaches, its live instances, the interfaces the
// host serves (or withholds), the completions queued for it and the faults
// it committed. The BrowserHost owns one, beside the channel and the calls
// to the module; the SRPC server's instance data points at it, so that
// every handler finds it through ServiceRequest::state().
//
// Threads: the main thread only (the handlers run on it, nested in the
// host's calls to the module).
#ifndef HOST_SERVICES_MODULE_STATE_H_
#define HOST_SERVICES_MODULE_STATE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/audio/audio_delivery.h"
#include "host/audio/audio_sink.h"
#include "host/base/fault_log.h"
#include "host/base/memory_budget.h"
#include "host/graphics/compositor.h"
#include "host/graphics/frame_pacer.h"
#include "host/graphics/frame_sink.h"
#include "host/graphics/graphics_2d.h"
#include "host/objects/browser_objects.h"
#include "host/objects/window_object.h"
#include "host/services/resource_table.h"
#include "host/url/url_state.h"
#include "srpc/srpc_channel.h"

namespace vesk_host {

// The browser interfaces the host serves and answers yes for.
extern const char* const kServedInterfaces[];
extern const size_t kServedInterfaceCount;

// The id of the host's window object in the ObjectRefs it hands out; its
// pid is the host's process id.
constexpr uint64_t kWindowObjectId = 1;

struct ModuleStateOptions {
  // Receives the frames of bound contexts; not owned, may be null.
  FrameSink* frame_sink = nullptr;
  // Interfaces to answer "no" for although the host serves them (to see how
  // a module copes without one).
  std::set<std::string> withheld_interfaces;
  // Print module faults on standard error as they are recorded (the first
  // few of each kind; later ones as counts, at most one line a second).
  bool report_faults_on_stderr = true;
  // Answers the module's requests on browser objects; not owned. Null: the
  // host's own window object only.
  BrowserObjects* browser_objects = nullptr;
  // Receives the module's audio, on the streams' clock threads; not owned,
  // may be null (the streams then play into nothing).
  AudioSink* audio_sink = nullptr;
  // What the module may load through its URL loaders.
  UrlAccess url_access;
  // Paces the module's flushes; not owned, must outlive the state. Null:
  // the state's own pacer.
  FramePacer* frame_pacer = nullptr;
};

class ModuleState {
 public:
  // A completion waiting to be sent as a RunCompletionCallback request.
  struct Completion {
    int32_t callback_id = 0;
    int32_t result = 0;
    std::shared_ptr<Graphics2D> flushed;  // its flush is in flight until sent
    std::string data;
    std::function<void()> on_sent;
  };

  explicit ModuleState(const ModuleStateOptions& options);
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  // The state a channel's server serves: the one ServeOn gave it.
  static ModuleState* Served(const vesk::SrpcChannel& channel) {
    return static_cast<ModuleState*>(channel.server_instance_data);
  }
  // The instance data for a channel whose server serves this state.
  void* server_instance_data() { return this; }

  ResourceTable& resources() { return resources_; }
  MemoryBudget& memory() { return memory_; }
  Compositor& compositor() { return compositor_; }
  // Which contexts have a flush in flight (and, in a served page, how far
  // the page is behind).
  FramePacer& pacer() { return *pacer_; }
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
  // The module's URL loading state.
  UrlState& url() { return url_; }

  // --- Live instances. ---------------------------------------------------
  // A new instance id, known to the host from now on (the module learns it
  // through DidCreate).
  int32_t CreateInstanceId();
  bool IsInstance(int32_t instance) const {
    return instances_.count(instance) != 0;
  }
  void ForgetInstance(int32_t instance) { instances_.erase(instance); }
  const std::set<int32_t>& instances() const { return instances_; }

  // True when the host serves interface |name| and does not withhold it.
  bool ExportsInterface(const char* name) const;

  // --- Queued completions. -----------------------------------------------
  void QueueCompletion(int32_t callback_id, int32_t result,
                       std::shared_ptr<Graphics2D> flushed);
  // A completion carrying |data| (read bytes); |on_sent| runs as it is
  // sent, before the module's callback runs (which may start the next
  // read).
  void QueueCompletion(int32_t callback_id, int32_t result, std::string data,
                       std::function<void()> on_sent);
  size_t pending_completions() const { return completions_.size(); }
  // Takes the oldest queued completion off the queue (its flush, if any,
  // is no longer in flight); the caller sends it. False when none is queued.
  bool PopCompletion(Completion* completion);
  // Takes the oldest queued completion without sending it, as if it had
  // been sent: for a peer that only calls the browser (tests). False when
  // none is queued.
  bool TakeCompletion(int32_t* callback_id, int32_t* result, std::string* data);
  // Queues the Open completions of fetches that have ended.
  void PollUrlFetches();

  // --- Faults. -------------------------------------------------------------
  // Records something the module did wrong; the request that showed it has
  // been answered with a failure.
  void ReportFault(const std::string& what) { faults_.Report(what); }
  // The first kMaxRecordedFaults faults, and how many there were in all.
  const std::vector<std::string>& faults() const { return faults_.recorded(); }
  uint64_t fault_count() const { return faults_.total(); }
  // Prints the faults only counted so far and their total (see FaultLog).
  void FinishFaultReport() { faults_.Finish(); }

 private:
  ModuleStateOptions options_;
  FramePacer own_pacer_;
  FramePacer* pacer_;
  FaultLog faults_;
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
};

}  // namespace vesk_host

#endif  // HOST_SERVICES_MODULE_STATE_H_

// The browser's calls to the module: its entry points, instance methods and
// completions, each by the signature the module's method table lists. It
// tracks how deeply calls nest (a call may serve requests that call the
// module again), when the outermost call began (for a watchdog), and
// whether the connection broke. The host state those calls change (live
// instances, bound contexts, queued completions) is the ModuleState's.
#ifndef HOST_MODULE_MODULE_CALLS_H_
#define HOST_MODULE_MODULE_CALLS_H_

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ppapi/c/object_ref.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace vesk_host {

// The signature of the module's method |rpc_number| (1..21).
const char* ModuleSignature(vesk::ModuleRpcNumber rpc_number);

class ModuleCalls {
 public:
  struct Hooks {
    // Told what the module did wrong (a call without a valid answer, a
    // malformed answer).
    std::function<void(const std::string&)> fault;
    // Run after each outermost call has returned.
    std::function<void()> after_outermost_call;
  };

  // Calls go out on |channel| (not owned), once it has a client service.
  ModuleCalls(vesk::SrpcChannel* channel, Hooks hooks);
  ModuleCalls(const ModuleCalls&) = delete;
  ModuleCalls& operator=(const ModuleCalls&) = delete;

  // Any module method by signature, with CallBySignature's argument forms.
  // Fails with 267 without sending once the connection is broken.
  vesk::VeskSrpcError Call(const char* signature, ...);
  vesk::VeskSrpcError CallV(const char* signature, va_list args);

  // |upcall_desc| is sent, not closed; |service_text| is the browser's own
  // method list.
  vesk::VeskSrpcError InitializeModule(int32_t module_id, int upcall_desc,
                                       const std::string& service_text,
                                       int32_t* module_pid,
                                       int32_t* init_result);
  vesk::VeskSrpcError ShutdownModule();
  vesk::VeskSrpcError GetInterface(const char* interface_name, bool* exported);
  vesk::VeskSrpcError DidCreate(
      int32_t instance,
      const std::vector<std::pair<std::string, std::string>>& attributes,
      bool* success);
  vesk::VeskSrpcError DidDestroy(int32_t instance);
  // Rectangles as x, y, width, height.
  vesk::VeskSrpcError DidChangeView(int32_t instance, const int32_t position[4],
                                    const int32_t clip[4]);
  vesk::VeskSrpcError DidChangeFocus(int32_t instance, bool has_focus);
  vesk::VeskSrpcError HandleInputEvent(int32_t instance,
                                       const std::string& event, bool* handled);
  vesk::VeskSrpcError HandleDocumentLoad(int32_t instance, int32_t url_loader,
                                         bool* success);
  // SRPC_APP_ERROR (and a fault) when the answer is no object reference.
  vesk::VeskSrpcError GetInstanceObject(int32_t instance, ObjectRef* object);
  vesk::VeskSrpcError RunCompletionCallback(int32_t callback_id, int32_t result,
                                            const std::string& read_data);

  bool broken() const { return broken_; }
  // See BrowserHost::outer_call_started_ns().
  int64_t outer_call_started_ns() const { return outer_call_started_ns_; }
  // Counts the time from BeginOuterCall to EndOuterCall as a call for the
  // watchdog (discovery, which is not made through this object).
  void BeginOuterCall();
  void EndOuterCall();

 private:
  vesk::SrpcChannel* channel_;
  Hooks hooks_;
  int call_depth_ = 0;
  std::atomic<int64_t> outer_call_started_ns_{0};
  bool broken_ = false;
};

}  // namespace vesk_host

#endif  // HOST_MODULE_MODULE_CALLS_H_

// The module-call client: argument packing of each module method, the
// nesting count and the broken state of the connection.
#include "host/module/module_calls.h"

#include <chrono>

#include "ppapi/wire/var_wire.h"

namespace vesk_host {

namespace {

// Carries the browser's calls to the module. Each typed method packs its arguments, looks up the
// method's signature and goes through Call to CallV, the one place that refuses calls on a broken
// connection, counts nesting and runs the hooks. The time of the outermost call comes from a
// steady clock, so setting the system time does not disturb it, and 0 stands for no call in
// progress. Once a call fails in transport, broken_ stays set and later calls fail without
// sending.
int64_t NowNs() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

const char* ModuleSignature(vesk::ModuleRpcNumber rpc_number) {
  return vesk::ModuleMethodSignature(rpc_number);
}

ModuleCalls::ModuleCalls(vesk::SrpcChannel* channel, Hooks hooks)
    : channel_(channel), hooks_(std::move(hooks)) {}

void ModuleCalls::BeginOuterCall() { outer_call_started_ns_ = NowNs(); }

void ModuleCalls::EndOuterCall() { outer_call_started_ns_ = 0; }

// Only the outermost call touches the clock and the after-call hook. If the module, while
// answering A, makes a request that leads to call B, the depth goes 0, 1, 2 and back: B ends at 1
// and does neither, A ends at 0 and does both.
vesk::VeskSrpcError ModuleCalls::CallV(const char* signature, va_list args) {
  // Checked before the depth is raised, so a refused call leaves the count, the start time and the
  // hooks untouched.
  if (broken_ || channel_->client == nullptr) {
    return vesk::SRPC_INTERNAL_ERROR;
  }
  if (call_depth_++ == 0) BeginOuterCall();
  vesk::VeskSrpcError result =
      vesk::CallBySignatureV(channel_, signature, args);
  if (--call_depth_ == 0) EndOuterCall();
  // Any other result, errors included, goes back to the caller with the connection still usable.
  if (result == vesk::SRPC_INTERNAL_ERROR) {
    // The transport failed: the module died, answered out of protocol,
    // stopped answering or stopped reading the answers to its own
    // requests. The stream position is unknown from here on.
    broken_ = true;
    if (hooks_.fault) {
      hooks_.fault(std::string("no valid answer to ") + signature);
    }
  }
  // Runs after failed calls too. The depth is already 0, so a call made from the hook counts as
  // outermost itself and runs the hook again when it returns.
  if (call_depth_ == 0 && hooks_.after_outermost_call) {
    hooks_.after_outermost_call();
  }
  return result;
}

// The variadic arguments are read back by the types in the signature, so each must be passed with
// exactly the expected width; hence the casts to int32_t and uint32_t in the methods below.
vesk::VeskSrpcError ModuleCalls::Call(const char* signature, ...) {
  va_list args;
  va_start(args, signature);
  vesk::VeskSrpcError result = CallV(signature, args);
  va_end(args);
  return result;
}

// Both results are cleared first, so a call refused before sending leaves zeros, not stale values.
vesk::VeskSrpcError ModuleCalls::InitializeModule(
    int32_t module_id, int upcall_desc, const std::string& service_text,
    int32_t* module_pid, int32_t* init_result) {
  *module_pid = 0;
  *init_result = 0;
  return Call(ModuleSignature(vesk::kModuleRpcInitializeModule),
              static_cast<int32_t>(0), module_id, upcall_desc,
              service_text.c_str(), module_pid, init_result);
}

vesk::VeskSrpcError ModuleCalls::ShutdownModule() {
  return Call(ModuleSignature(vesk::kModuleRpcShutdownModule));
}

// True needs both a successful call and a nonzero flag; a failed call therefore reads as not
// exported.
vesk::VeskSrpcError ModuleCalls::GetInterface(const char* interface_name,
                                              bool* exported) {
  int32_t flag = 0;
  vesk::VeskSrpcError result = Call(
      ModuleSignature(vesk::kModuleRpcGetInterface), interface_name, &flag);
  *exported = result == vesk::SRPC_OK && flag != 0;
  return result;
}

vesk::VeskSrpcError ModuleCalls::DidCreate(
    int32_t instance,
    const std::vector<std::pair<std::string, std::string>>& attributes,
    bool* success) {
  // Names and values travel as NUL-terminated strings laid end to end.
  std::string names, values;
  // For src=a and id=x the names become "src\0id\0" (7 bytes) and the values "a\0x\0" (4 bytes),
  // sent with the count 2. The sizes include the NULs.
  for (const auto& attribute : attributes) {
    names.append(attribute.first).push_back('\0');
    values.append(attribute.second).push_back('\0');
  }
  int32_t ok = 0;
  vesk::VeskSrpcError result =
      Call(ModuleSignature(vesk::kModuleRpcInstanceDidCreate), instance,
           static_cast<int32_t>(attributes.size()),
           static_cast<uint32_t>(names.size()), names.data(),
           static_cast<uint32_t>(values.size()), values.data(), &ok);
  *success = result == vesk::SRPC_OK && ok != 0;
  return result;
}

vesk::VeskSrpcError ModuleCalls::DidDestroy(int32_t instance) {
  return Call(ModuleSignature(vesk::kModuleRpcInstanceDidDestroy), instance);
}

// Each rectangle goes out as an element count of 4 followed by its array, so both pointers must
// have four values behind them.
vesk::VeskSrpcError ModuleCalls::DidChangeView(int32_t instance,
                                               const int32_t position[4],
                                               const int32_t clip[4]) {
  return Call(ModuleSignature(vesk::kModuleRpcInstanceDidChangeView), instance,
              4u, position, 4u, clip);
}

vesk::VeskSrpcError ModuleCalls::DidChangeFocus(int32_t instance,
                                                bool has_focus) {
  return Call(ModuleSignature(vesk::kModuleRpcInstanceDidChangeFocus), instance,
              has_focus ? 1 : 0);
}

// The event travels with its length, so it may contain NUL bytes.
vesk::VeskSrpcError ModuleCalls::HandleInputEvent(int32_t instance,
                                                  const std::string& event,
                                                  bool* handled) {
  int32_t flag = 0;
  vesk::VeskSrpcError result =
      Call(ModuleSignature(vesk::kModuleRpcInstanceHandleInputEvent), instance,
           static_cast<uint32_t>(event.size()), event.data(), &flag);
  *handled = result == vesk::SRPC_OK && flag != 0;
  return result;
}

vesk::VeskSrpcError ModuleCalls::HandleDocumentLoad(int32_t instance,
                                                    int32_t url_loader,
                                                    bool* success) {
  int32_t flag = 0;
  vesk::VeskSrpcError result =
      Call(ModuleSignature(vesk::kModuleRpcInstanceHandleDocumentLoad),
           instance, url_loader, &flag);
  *success = result == vesk::SRPC_OK && flag != 0;
  return result;
}

vesk::VeskSrpcError ModuleCalls::GetInstanceObject(int32_t instance,
                                                   ObjectRef* object) {
  char bytes[ppapi_wire::kObjectRefSize] = {};
  // Goes in as the room in the buffer and comes back as the length of the answer.
  uint32_t byte_count = sizeof(bytes);
  vesk::VeskSrpcError result =
      Call(ModuleSignature(vesk::kModuleRpcInstanceGetInstanceObject), instance,
           &byte_count, bytes);
  *object = ObjectRef{0, 0};
  if (result != vesk::SRPC_OK) return result;
  if (!ppapi_wire::DecodeObjectRef(bytes, byte_count, object)) {
    *object = ObjectRef{0, 0};
    if (hooks_.fault) {
      hooks_.fault("GetInstanceObject answered " + std::to_string(byte_count) +
                   " bytes instead of an object reference");
    }
    // The call itself was answered, so this is not a transport failure: broken_ stays as it was
    // and further calls can be made.
    return vesk::SRPC_APP_ERROR;
  }
  return result;
}

vesk::VeskSrpcError ModuleCalls::RunCompletionCallback(
    int32_t callback_id, int32_t result, const std::string& data) {
  return Call(ModuleSignature(vesk::kModuleRpcRunCompletionCallback),
              callback_id, result, static_cast<uint32_t>(data.size()),
              data.data());
}

}  // namespace vesk_host

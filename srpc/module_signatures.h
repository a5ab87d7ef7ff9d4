// The signatures of the 21 methods that the module serves, in the order of
// its handler table: entry k becomes rpc number k of the module's service
// (rpc 0 is "service_discovery::C"). The browser learns them by discovery.
#ifndef SRPC_MODULE_SIGNATURES_H_
#define SRPC_MODULE_SIGNATURES_H_

#include <cstdint>

namespace vesk {

constexpr uint32_t kModuleMethodCount = 21;

// Rpc numbers of the module's service.
enum ModuleRpcNumber : uint32_t {
  kModuleRpcServiceDiscovery = 0,
  kModuleRpcHasProperty = 1,
  kModuleRpcHasMethod = 2,
  kModuleRpcGetProperty = 3,
  kModuleRpcGetAllPropertyNames = 4,
  kModuleRpcSetProperty = 5,
  kModuleRpcRemoveProperty = 6,
  kModuleRpcCall = 7,
  kModuleRpcConstruct = 8,
  kModuleRpcDeallocate = 9,
  kModuleRpcRunCompletionCallback = 10,
  kModuleRpcInitializeModule = 11,
  kModuleRpcShutdownModule = 12,
  kModuleRpcGetInterface = 13,
  kModuleRpcAudioStreamCreated = 14,
  kModuleRpcInstanceDidCreate = 15,
  kModuleRpcInstanceDidDestroy = 16,
  kModuleRpcInstanceDidChangeView = 17,
  kModuleRpcInstanceDidChangeFocus = 18,
  kModuleRpcInstanceHandleInputEvent = 19,
  kModuleRpcInstanceHandleDocumentLoad = 20,
  kModuleRpcInstanceGetInstanceObject = 21,
};

// kModuleMethodSignatures[k - 1] is the signature of rpc number k.
inline constexpr const char* kModuleMethodSignatures[kModuleMethodCount] = {
    "HasProperty:CCC:iC",
    "HasMethod:CCC:iC",
    "GetProperty:CCC:CC",
    "GetAllPropertyNames:CC:iCC",
    "SetProperty:CCCC:C",
    "RemoveProperty:CCC:C",
    "Call:CCiCC:CC",
    "Construct:CiCC:CC",
    "Deallocate:C:",
    "RunCompletionCallback:iiC:",
    "PPP_InitializeModule:iihs:ii",
    "PPP_ShutdownModule::",
    "PPP_GetInterface:s:i",
    "PPP_Audio_StreamCreated:ihih:",
    "PPP_Instance_DidCreate:iiCC:i",
    "PPP_Instance_DidDestroy:i:",
    "PPP_Instance_DidChangeView:iII:",
    "PPP_Instance_DidChangeFocus:ib:",
    "PPP_Instance_HandleInputEvent:iC:i",
    "PPP_Instance_HandleDocumentLoad:ii:i",
    "PPP_Instance_GetInstanceObject:i:C",
};

// Bytes of the module's discovery answer: 22 lines (discovery and the 21
// methods), 545 characters, plus the NUL.
constexpr uint32_t kModuleServiceTextLength = 546;

}  // namespace vesk

#endif  // SRPC_MODULE_SIGNATURES_H_

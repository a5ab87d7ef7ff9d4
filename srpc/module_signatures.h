// The signatures of the 21 methods that the module serves, in the order of
// its handler table: entry k becomes rpc number k of the module's service
// (rpc 0 is "service_discovery::C"). The browser learns them by discovery.
#ifndef SRPC_MODULE_SIGNATURES_H_
#define SRPC_MODULE_SIGNATURES_H_

#include <cstdint>
#include <iterator>

#include "srpc/method_list.h"

namespace vesk {

// Every method the module serves, X(enum name, exact signature), in the
// order of its handler table: entry k (from 1) is rpc number k. The only
// place where these methods and their signatures are written.
#define VESK_MODULE_METHODS(X)                                                \
  X(kModuleRpcHasProperty, "HasProperty:CCC:iC")                              \
  X(kModuleRpcHasMethod, "HasMethod:CCC:iC")                                  \
  X(kModuleRpcGetProperty, "GetProperty:CCC:CC")                              \
  X(kModuleRpcGetAllPropertyNames, "GetAllPropertyNames:CC:iCC")              \
  X(kModuleRpcSetProperty, "SetProperty:CCCC:C")                              \
  X(kModuleRpcRemoveProperty, "RemoveProperty:CCC:C")                         \
  X(kModuleRpcCall, "Call:CCiCC:CC")                                          \
  X(kModuleRpcConstruct, "Construct:CiCC:CC")                                 \
  X(kModuleRpcDeallocate, "Deallocate:C:")                                    \
  X(kModuleRpcRunCompletionCallback, "RunCompletionCallback:iiC:")            \
  X(kModuleRpcInitializeModule, "PPP_InitializeModule:iihs:ii")               \
  X(kModuleRpcShutdownModule, "PPP_ShutdownModule::")                         \
  X(kModuleRpcGetInterface, "PPP_GetInterface:s:i")                           \
  X(kModuleRpcAudioStreamCreated, "PPP_Audio_StreamCreated:ihih:")            \
  X(kModuleRpcInstanceDidCreate, "PPP_Instance_DidCreate:iiCC:i")             \
  X(kModuleRpcInstanceDidDestroy, "PPP_Instance_DidDestroy:i:")               \
  X(kModuleRpcInstanceDidChangeView, "PPP_Instance_DidChangeView:iII:")       \
  X(kModuleRpcInstanceDidChangeFocus, "PPP_Instance_DidChangeFocus:ib:")      \
  X(kModuleRpcInstanceHandleInputEvent, "PPP_Instance_HandleInputEvent:iC:i") \
  X(kModuleRpcInstanceHandleDocumentLoad,                                     \
    "PPP_Instance_HandleDocumentLoad:ii:i")                                   \
  X(kModuleRpcInstanceGetInstanceObject, "PPP_Instance_GetInstanceObject:i:C")

// Rpc numbers of the module's service.
enum ModuleRpcNumber : uint32_t {
  kModuleRpcServiceDiscovery = 0,
  VESK_MODULE_METHODS(VESK_METHOD_ENUMERATOR)
};

// kModuleMethodSignatures[k - 1] is the signature of rpc number k.
inline constexpr const char* kModuleMethodSignatures[] = {
    VESK_MODULE_METHODS(VESK_METHOD_SIGNATURE)};

constexpr uint32_t kModuleMethodCount = std::size(kModuleMethodSignatures);
static_assert(kModuleMethodCount == 21, "the module serves 21 methods");

// The signature of the module's method |rpc_number| (1..21).
constexpr const char* ModuleMethodSignature(ModuleRpcNumber rpc_number) {
  return kModuleMethodSignatures[rpc_number - 1];
}

// Bytes of the module's discovery answer: 22 lines (discovery and the 21
// methods), 545 characters, plus the NUL.
constexpr uint32_t kModuleServiceTextLength = 546;

}  // namespace vesk

#endif  // SRPC_MODULE_SIGNATURES_H_

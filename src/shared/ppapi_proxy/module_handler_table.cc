// Server stubs: each unpacks the records of one request in signature order
// (scalars by value, arrays as count and data, outputs as pointers into the
// result records) and calls its handler. The server loop has already
// checked every record's letter against the method's signature, and every
// received string ends in a NUL.
#include "src/shared/ppapi_proxy/module_handler_table.h"

#include "src/shared/ppapi_proxy/completion_callback_rpc_server.h"
#include "src/shared/ppapi_proxy/object_stub_rpc_server.h"
#include "src/shared/ppapi_proxy/ppp_audio_rpc_server.h"
#include "src/shared/ppapi_proxy/ppp_instance_rpc_server.h"
#include "src/shared/ppapi_proxy/ppp_rpc_server.h"
#include "srpc/module_signatures.h"

namespace ppapi_proxy {
namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;

// None of these accessors checks its index or the kind of record it finds. An index that disagrees
// with the method's signature still compiles and reads the wrong record or the wrong member.
int32_t Int(ArgVector args, int index) { return args[index]->value.i; }
// Pairs with Bytes or Ints at the same index: one array record supplies two handler arguments, its
// count and its data.
uint32_t Count(ArgVector args, int index) { return args[index]->value.count; }
// Points at the record's own data without copying, so the pointer is good only as long as the
// record's storage.
char* Bytes(ArgVector args, int index) {
  return static_cast<char*>(args[index]->data);
}
// The data is reinterpreted in place, with no conversion of byte order, so it must already be
// aligned int32_t values.
int32_t* Ints(ArgVector args, int index) {
  return static_cast<int32_t*>(args[index]->data);
}
// The handler writes straight into the result record; no stub copies results back after its
// handler returns.
int32_t* IntOut(ArgVector args, int index) { return &args[index]->value.i; }
// This count is the only size a handler is given for an output array, since no separate capacity
// argument is passed.
uint32_t* CountOut(ArgVector args, int index) {
  return &args[index]->value.count;
}

// Like the other stubs, this one neither runs |done| nor sets the rpc result. Both are left to the
// handler, and running the closure here as well would complete the request twice.
void HasPropertyStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ObjectStubRpcServer::HasProperty(rpc, done, Count(in, 0), Bytes(in, 0),
                                   Count(in, 1), Bytes(in, 1), Count(in, 2),
                                   Bytes(in, 2), IntOut(out, 0),
                                   CountOut(out, 1), Bytes(out, 1));
}

// Takes the same record shapes as HasPropertyStub, so calling the wrong one of the two handlers
// would not show up as a type error.
void HasMethodStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                   SrpcClosure* done) {
  ObjectStubRpcServer::HasMethod(rpc, done, Count(in, 0), Bytes(in, 0),
                                 Count(in, 1), Bytes(in, 1), Count(in, 2),
                                 Bytes(in, 2), IntOut(out, 0), CountOut(out, 1),
                                 Bytes(out, 1));
}

// Both results are arrays, so output 0 is read through CountOut and Bytes here, where the two
// stubs above use IntOut.
void GetPropertyStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ObjectStubRpcServer::GetProperty(
      rpc, done, Count(in, 0), Bytes(in, 0), Count(in, 1), Bytes(in, 1),
      Count(in, 2), Bytes(in, 2), CountOut(out, 0), Bytes(out, 0),
      CountOut(out, 1), Bytes(out, 1));
}

// One input array fewer than GetPropertyStub, but three outputs: an integer first, then two
// arrays.
void GetAllPropertyNamesStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                             SrpcClosure* done) {
  ObjectStubRpcServer::GetAllPropertyNames(
      rpc, done, Count(in, 0), Bytes(in, 0), Count(in, 1), Bytes(in, 1),
      IntOut(out, 0), CountOut(out, 1), Bytes(out, 1), CountOut(out, 2),
      Bytes(out, 2));
}

// The fourth input array is the extra one compared with RemovePropertyStub; the single output
// array is at index 0 in both.
void SetPropertyStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                     SrpcClosure* done) {
  ObjectStubRpcServer::SetProperty(rpc, done, Count(in, 0), Bytes(in, 0),
                                   Count(in, 1), Bytes(in, 1), Count(in, 2),
                                   Bytes(in, 2), Count(in, 3), Bytes(in, 3),
                                   CountOut(out, 0), Bytes(out, 0));
}

void RemovePropertyStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                        SrpcClosure* done) {
  ObjectStubRpcServer::RemoveProperty(
      rpc, done, Count(in, 0), Bytes(in, 0), Count(in, 1), Bytes(in, 1),
      Count(in, 2), Bytes(in, 2), CountOut(out, 0), Bytes(out, 0));
}

// Indexes count records, not handler arguments. The five input records become nine arguments,
// because the four arrays give two each and the integer at index 2 gives one; the arrays after it
// are therefore 3 and 4.
void CallStub(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  ObjectStubRpcServer::Call(
      rpc, done, Count(in, 0), Bytes(in, 0), Count(in, 1), Bytes(in, 1),
      Int(in, 2), Count(in, 3), Bytes(in, 3), Count(in, 4), Bytes(in, 4),
      CountOut(out, 0), Bytes(out, 0), CountOut(out, 1), Bytes(out, 1));
}

// Has one input array fewer than CallStub before the integer, which moves to index 1 and the later
// arrays to 2 and 3.
void ConstructStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                   SrpcClosure* done) {
  ObjectStubRpcServer::Construct(
      rpc, done, Count(in, 0), Bytes(in, 0), Int(in, 1), Count(in, 2),
      Bytes(in, 2), Count(in, 3), Bytes(in, 3), CountOut(out, 0), Bytes(out, 0),
      CountOut(out, 1), Bytes(out, 1));
}

void DeallocateStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                    SrpcClosure* done) {
  ObjectStubRpcServer::Deallocate(rpc, done, Count(in, 0), Bytes(in, 0));
}

// Input 2 supplies both the byte count and the data. For id 7, result 5 and five bytes, the
// handler takes entry 7, copies the five bytes if its buffer has room, then runs the callback with
// 5. With a count of 0 nothing is copied, and the callback still runs.
void RunCompletionCallbackStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                               SrpcClosure* done) {
  // The id and the result are both plain integers, so only their order keeps them apart.
  CompletionCallbackRpcServer::RunCompletionCallback(
      rpc, done, Int(in, 0), Int(in, 1), Count(in, 2), Bytes(in, 2));
}

// The handle at index 2 is passed on as it is, neither duplicated nor closed here. Input 3 goes
// without a count, so its end is known only by the terminating NUL.
void InitializeModuleStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  PppRpcServer::PPP_InitializeModule(rpc, done, Int(in, 0), Int(in, 1),
                                     in[2]->value.h, Bytes(in, 3),
                                     IntOut(out, 0), IntOut(out, 1));
}

void ShutdownModuleStub(RpcRecord* rpc, ArgVector /*in*/, ArgVector /*out*/,
                        SrpcClosure* done) {
  PppRpcServer::PPP_ShutdownModule(rpc, done);
}

// The string is passed without its length, which the NUL at its end makes possible.
void GetInterfaceStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  PppRpcServer::PPP_GetInterface(rpc, done, Bytes(in, 0), IntOut(out, 0));
}

// The two handles, at indexes 1 and 3, have the same type and are told apart only by position.
void AudioStreamCreatedStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                            SrpcClosure* done) {
  PppAudioRpcServer::PPP_Audio_StreamCreated(
      rpc, done, Int(in, 0), in[1]->value.h, Int(in, 2), in[3]->value.h);
}

void DidCreateStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                   SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_DidCreate(
      rpc, done, Int(in, 0), Int(in, 1), Count(in, 2), Bytes(in, 2),
      Count(in, 3), Bytes(in, 3), IntOut(out, 0));
}

void DidDestroyStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                    SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_DidDestroy(rpc, done, Int(in, 0));
}

// Both arrays hold integers, hence Ints instead of Bytes. Their counts are forwarded unchecked, so
// the handler has to verify them before indexing.
void DidChangeViewStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                       SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_DidChangeView(rpc, done, Int(in, 0),
                                                   Count(in, 1), Ints(in, 1),
                                                   Count(in, 2), Ints(in, 2));
}

void DidChangeFocusStub(RpcRecord* rpc, ArgVector in, ArgVector /*out*/,
                        SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_DidChangeFocus(rpc, done, Int(in, 0),
                                                    in[1]->value.b);
}

// The event travels as raw bytes; neither its length nor its layout is examined here.
void HandleInputEventStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_HandleInputEvent(
      rpc, done, Int(in, 0), Count(in, 1), Bytes(in, 1), IntOut(out, 0));
}

void HandleDocumentLoadStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                            SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_HandleDocumentLoad(
      rpc, done, Int(in, 0), Int(in, 1), IntOut(out, 0));
}

void GetInstanceObjectStub(RpcRecord* rpc, ArgVector in, ArgVector out,
                           SrpcClosure* done) {
  PppInstanceRpcServer::PPP_Instance_GetInstanceObject(
      rpc, done, Int(in, 0), CountOut(out, 0), Bytes(out, 0));
}

using namespace vesk;  // the kModuleRpc numbers below

// The signature of the method served as rpc number |rpc_number|.
constexpr const char* Signature(ModuleRpcNumber rpc_number) {
  // Being constexpr lets the table below be built without start-up code. The signature follows
  // from the number, but the stub beside it is paired by hand: all stubs share one type, so a
  // mismatched row compiles. A left-out row compiles too, leaving an extra null entry at the end.
  return vesk::ModuleMethodSignature(rpc_number);
}

// Constant-initialised: the signatures are compile-time texts.
const vesk::HandlerEntry kModuleHandlers[vesk::kModuleMethodCount + 1] = {
    {Signature(kModuleRpcHasProperty), HasPropertyStub},
    {Signature(kModuleRpcHasMethod), HasMethodStub},
    {Signature(kModuleRpcGetProperty), GetPropertyStub},
    {Signature(kModuleRpcGetAllPropertyNames), GetAllPropertyNamesStub},
    {Signature(kModuleRpcSetProperty), SetPropertyStub},
    {Signature(kModuleRpcRemoveProperty), RemovePropertyStub},
    {Signature(kModuleRpcCall), CallStub},
    {Signature(kModuleRpcConstruct), ConstructStub},
    {Signature(kModuleRpcDeallocate), DeallocateStub},
    {Signature(kModuleRpcRunCompletionCallback), RunCompletionCallbackStub},
    {Signature(kModuleRpcInitializeModule), InitializeModuleStub},
    {Signature(kModuleRpcShutdownModule), ShutdownModuleStub},
    {Signature(kModuleRpcGetInterface), GetInterfaceStub},
    {Signature(kModuleRpcAudioStreamCreated), AudioStreamCreatedStub},
    {Signature(kModuleRpcInstanceDidCreate), DidCreateStub},
    {Signature(kModuleRpcInstanceDidDestroy), DidDestroyStub},
    {Signature(kModuleRpcInstanceDidChangeView), DidChangeViewStub},
    {Signature(kModuleRpcInstanceDidChangeFocus), DidChangeFocusStub},
    {Signature(kModuleRpcInstanceHandleInputEvent), HandleInputEventStub},
    {Signature(kModuleRpcInstanceHandleDocumentLoad), HandleDocumentLoadStub},
    {Signature(kModuleRpcInstanceGetInstanceObject), GetInstanceObjectStub},
    {nullptr, nullptr},
};

}  // namespace

// The table has static storage and must not be freed. No length is returned; the rows end with a
// null pair.
const vesk::HandlerEntry* ModuleHandlerTable() { return kModuleHandlers; }

}  // namespace ppapi_proxy

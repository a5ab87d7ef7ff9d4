// The instance requests: each finds the module's instance table, checks
// the request's counts and sizes, and calls the module.
#include "src/shared/ppapi_proxy/ppp_instance_rpc_server.h"

#include <cstring>
#include <memory>
#include <new>

#include "ppapi/c/object_ref.h"
#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_instance.h"
#include "src/shared/ppapi_proxy/closure_runner.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/proxy_trace.h"

namespace ppapi_proxy {
namespace {

// The module's instance table, asked for until the module has one; a
// missing answer is not remembered.
const PPP_Instance* InstanceInterface() {
  static const PPP_Instance* cached_instance_interface = nullptr;
  if (cached_instance_interface == nullptr) {
    cached_instance_interface = static_cast<const PPP_Instance*>(
        ::PPP_GetInterface(PPP_INSTANCE_INTERFACE));
  }
  return cached_instance_interface;
}

// Reads exactly four ints in the order x, y, width, height; the caller checks the count first.
PP_Rect RectFromInts(const int32_t* ints) {
  return PP_MakeRectFromXYWH(ints[0], ints[1], ints[2], ints[3]);
}

}  // namespace

// Nothing is copied: the stored pointers point into |bytes| and are valid only as long as that
// buffer. With the five bytes "ab\0c\0" and a count of 2, the starts are 0 and 3 and the offset
// ends at 5; a count of 3 fails there. Bytes left over after the last string are ignored, and a
// count of 0 succeeds even when |bytes| is null.
bool SplitStrings(const char* bytes, uint32_t byte_count, uint32_t count,
                  const char** strings) {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Checked before the search, so that byte_count - offset is at least 1 and cannot wrap below
    // zero.
    if (bytes == nullptr || offset >= byte_count) return false;
    const void* nul = std::memchr(bytes + offset, '\0', byte_count - offset);
    if (nul == nullptr) return false;
    strings[i] = bytes + offset;
    // The NUL lies inside the buffer, so the new offset is at most byte_count and the addition
    // cannot overflow.
    offset = static_cast<uint32_t>(static_cast<const char*>(nul) - bytes) + 1;
  }
  return true;
}

void PppInstanceRpcServer::PPP_Instance_DidCreate(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t instance,
    int32_t argc, uint32_t argn_bytes, char* argn, uint32_t argv_bytes,
    char* argv, int32_t* success) {
  // Declared first, so it is destroyed last, after the name and value arrays and once the outputs
  // and result are set, whichever return is taken.
  ClosureRunner runner(done);
  *success = 0;
  // Failure is the standing answer; an early return needs no further step, and only the end of the
  // handler turns it into success.
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  if (instance_interface == nullptr || instance_interface->DidCreate == nullptr)
    return;
  // Each string takes at least its NUL, so a count above the byte counts
  // can never fit; refusing it first keeps the allocation bounded.
  if (argc < 0 || static_cast<uint32_t>(argc) > argn_bytes ||
      static_cast<uint32_t>(argc) > argv_bytes) {
    return;
  }
  // The cast keeps the value, since a negative argc has been refused above.
  const uint32_t count = static_cast<uint32_t>(argc);
  // The nothrow form turns a failed allocation into a null that is answered as an error instead of
  // an exception. For a count of 0 the result is still non-null, so an instance without attributes
  // passes.
  std::unique_ptr<const char*[]> names(new (std::nothrow) const char*[count]);
  if (names == nullptr || !SplitStrings(argn, argn_bytes, count, names.get()))
    return;
  // The arrays hold pointers into |argn| and |argv| and are freed on return, so the module can use
  // them only during DidCreate.
  std::unique_ptr<const char*[]> values(new (std::nothrow) const char*[count]);
  if (values == nullptr ||
      !SplitStrings(argv, argv_bytes, count, values.get())) {
    return;
  }
  *success = instance_interface->DidCreate(instance, count, names.get(),
                                           values.get()) != PP_FALSE
                 ? 1
                 : 0;
  // Reports that the module was asked, not that it agreed: a DidCreate that returns false gives
  // success 0 with an OK result.
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_DidDestroy(vesk::RpcRecord* rpc,
                                                   vesk::SrpcClosure* done,
                                                   int32_t instance) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  // Destruction is a notice with no answer to give, so a module without the entry still yields OK,
  // whereas a missing DidCreate is an error.
  if (instance_interface != nullptr &&
      instance_interface->DidDestroy != nullptr) {
    instance_interface->DidDestroy(instance);
  }
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_DidChangeView(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t instance,
    uint32_t position_count, int32_t* position, uint32_t clip_count,
    int32_t* clip) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  if (instance_interface == nullptr ||
      instance_interface->DidChangeView == nullptr) {
    return;
  }
  // Both arrays must have exactly four entries, because RectFromInts reads that many without
  // checking.
  if (clip_count != 4 || clip == nullptr) return;
  if (position_count != 4 || position == nullptr) return;
  // The rectangles are locals passed by address, so the pointers the module receives end with this
  // call.
  const PP_Rect position_rect = RectFromInts(position);
  const PP_Rect clip_rect = RectFromInts(clip);
  instance_interface->DidChangeView(instance, &position_rect, &clip_rect);
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_DidChangeFocus(vesk::RpcRecord* rpc,
                                                       vesk::SrpcClosure* done,
                                                       int32_t instance,
                                                       int32_t has_focus) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  if (instance_interface != nullptr &&
      instance_interface->DidChangeFocus != nullptr) {
    // Any nonzero number counts as focus, so the module sees only PP_TRUE or PP_FALSE.
    instance_interface->DidChangeFocus(instance,
                                       has_focus != 0 ? PP_TRUE : PP_FALSE);
  }
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_HandleInputEvent(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t instance,
    uint32_t event_bytes, char* event, int32_t* handled) {
  ClosureRunner runner(done);
  *handled = 0;
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  if (instance_interface == nullptr ||
      instance_interface->HandleInputEvent == nullptr) {
    // A module that takes no input events is a normal case: the event is answered as not handled,
    // without an error.
    rpc->result = vesk::SRPC_OK;
    return;
  }
  // The module reads a whole record; a shorter message is refused rather
  // than letting it read past the bytes received.
  PP_InputEvent record;
  // Extra bytes beyond the record are accepted and ignored; only a shorter message is refused.
  if (event == nullptr || event_bytes < sizeof(record)) return;
  // Copied out: the request buffer need not be aligned for the record.
  std::memcpy(&record, event, sizeof(record));
  *handled = instance_interface->HandleInputEvent(instance, &record) != PP_FALSE
                 ? 1
                 : 0;
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_HandleDocumentLoad(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t instance,
    int32_t url_loader, int32_t* success) {
  ClosureRunner runner(done);
  *success = 0;
  rpc->result = vesk::SRPC_APP_ERROR;
  const PPP_Instance* instance_interface = InstanceInterface();
  // Unlike a missing input handler, a missing entry here is an error, with success left at 0.
  if (instance_interface == nullptr ||
      instance_interface->HandleDocumentLoad == nullptr) {
    return;
  }
  *success =
      instance_interface->HandleDocumentLoad(instance, url_loader) != PP_FALSE
          ? 1
          : 0;
  // A refusal by the module is carried in |success|; the request itself still went through.
  rpc->result = vesk::SRPC_OK;
}

void PppInstanceRpcServer::PPP_Instance_GetInstanceObject(
    vesk::RpcRecord* rpc, vesk::SrpcClosure* done, int32_t instance,
    uint32_t* capability_bytes, char* capability) {
  ClosureRunner runner(done);
  rpc->result = vesk::SRPC_APP_ERROR;
  // The field is both input and output: it arrives as the buffer's capacity and leaves as the
  // bytes written. The capacity has to be read before the zero is stored, and that zero is what
  // the failure paths report.
  const uint32_t capacity = *capability_bytes;
  *capability_bytes = 0;
  const PPP_Instance* instance_interface = InstanceInterface();
  if (instance_interface == nullptr ||
      instance_interface->GetInstanceObject == nullptr) {
    return;
  }
  ObjectRef object_ref;
  // Checked before the module is asked, so that a reference is not obtained when there is no room
  // to pass it on. With a 16-byte ObjectRef, a capacity of 15 fails here.
  if (capacity < sizeof(object_ref) || capability == nullptr) return;
  const PP_Var object = instance_interface->GetInstanceObject(instance);
  if (object.type != PP_VARTYPE_OBJECT) {
    // Not an object: nothing crosses, so the reference that came with a
    // string stays here and is dropped.
    PluginVar::GetInterface()->Release(object);
    return;
  }
  // The reference passes to the browser.
  object_ref.object_id = static_cast<uint64_t>(object.value.as_id);
  // An object id is an address within this process, so the process id goes with it to tell which
  // module it belongs to.
  object_ref.pid = ModuleProcessId();
  // Copied as bytes because the char buffer need not be aligned for an ObjectRef.
  std::memcpy(capability, &object_ref, sizeof(object_ref));
  *capability_bytes = sizeof(object_ref);
  rpc->result = vesk::SRPC_OK;
}

}  // namespace ppapi_proxy

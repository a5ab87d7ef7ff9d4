// Proxies for the browser's script objects: each ObjectRef that arrives
// becomes an ordinary object var of the module whose class forwards every
// operation as an object RPC to the browser, on the channel the reference
// came on. The proxy table maps each ObjectRef to its one var for the life of
// the process; an ObjectRef naming one of the module's own objects is turned
// back into that object's var.
#ifndef SRC_SHARED_PPAPI_PROXY_OBJECT_PROXY_H_
#define SRC_SHARED_PPAPI_PROXY_OBJECT_PROXY_H_

#include <cstdint>

#include "ppapi/c/object_ref.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_var_deprecated.h"
#include "src/shared/ppapi_proxy/object.h"

namespace vesk {
struct SrpcChannel;
}

namespace ppapi_proxy {

// The class table whose entries call the Object operation of the same name
// on the Object given as object data.
const PPP_Class_Deprecated* ProxyObjectClass();

class ObjectProxy : public Object {
 public:
  // The var for |ref| arriving on |channel|; no reference is taken for the
  // caller. A browser object gets one proxy and one var for the life of the
  // process (the table's var holds the record's own reference). A reference
  // carrying this module's process id yields the module object's var when
  // it names a live object of this module, and the undefined var otherwise.
  static PP_Var New(const ObjectRef& ref, vesk::SrpcChannel* channel);

  ObjectProxy(const ObjectRef& ref, vesk::SrpcChannel* channel)
      : object_ref_(ref), channel_(channel) {}

  bool HasProperty(PP_Var name, PP_Var* exception) override;
  bool HasMethod(PP_Var name, PP_Var* exception) override;
  PP_Var GetProperty(PP_Var name, PP_Var* exception) override;
  void GetAllPropertyNames(uint32_t* property_count, PP_Var** properties,
                           PP_Var* exception) override;
  void SetProperty(PP_Var name, PP_Var value, PP_Var* exception) override;
  void RemoveProperty(PP_Var name, PP_Var* exception) override;
  // A null |exception| still places the call; an undefined exception is
  // sent and the browser's exception is dropped.
  PP_Var Call(PP_Var method_name, uint32_t argc, PP_Var* argv,
              PP_Var* exception) override;
  // argc 0 sends an empty argument array, as Call does.
  PP_Var Construct(uint32_t argc, PP_Var* argv, PP_Var* exception) override;
  void Deallocate() override;

  const ObjectRef& object_ref() const { return object_ref_; }
  vesk::SrpcChannel* channel() const { return channel_; }

 private:
  ObjectRef object_ref_;
  vesk::SrpcChannel* channel_;  // not owned; lives as long as the process
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_OBJECT_PROXY_H_

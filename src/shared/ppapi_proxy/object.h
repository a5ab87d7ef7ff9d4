// The abstract base of objects served through the proxy class: the nine
// object operations of a script object, which the class table forwards to.
#ifndef SRC_SHARED_PPAPI_PROXY_OBJECT_H_
#define SRC_SHARED_PPAPI_PROXY_OBJECT_H_

#include <cstdint>

#include "ppapi/c/pp_var.h"

namespace ppapi_proxy {

class Object {
 public:
  virtual ~Object() {}
  virtual bool HasProperty(PP_Var name, PP_Var* exception) = 0;
  virtual bool HasMethod(PP_Var name, PP_Var* exception) = 0;
  // The result carries one reference for the caller.
  virtual PP_Var GetProperty(PP_Var name, PP_Var* exception) = 0;
  virtual void GetAllPropertyNames(uint32_t* property_count,
                                   PP_Var** properties, PP_Var* exception) = 0;
  virtual void SetProperty(PP_Var name, PP_Var value, PP_Var* exception) = 0;
  virtual void RemoveProperty(PP_Var name, PP_Var* exception) = 0;
  // The result carries one reference for the caller.
  virtual PP_Var Call(PP_Var method_name, uint32_t argc, PP_Var* argv,
                      PP_Var* exception) = 0;
  // The result carries one reference for the caller.
  virtual PP_Var Construct(uint32_t argc, PP_Var* argv, PP_Var* exception) = 0;
  virtual void Deallocate() = 0;
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_OBJECT_H_

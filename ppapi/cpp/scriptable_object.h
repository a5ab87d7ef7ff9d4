// pp::deprecated::ScriptableObject: the base of every object that the module
// exposes to page script. Wrapping one in a pp::Var(instance, object) makes it
// a script object served through the class adapter below; from then on the
// var machinery owns it and deletes it when the last reference goes.
//
// The base class has no properties and no methods: its operations answer
// false, or raise the script exceptions written in scriptable_object.cc.
#ifndef PPAPI_CPP_SCRIPTABLE_OBJECT_H_
#define PPAPI_CPP_SCRIPTABLE_OBJECT_H_

#include <vector>

#include "ppapi/c/ppb_var_deprecated.h"
#include "ppapi/cpp/var.h"

namespace pp {
namespace deprecated {

class ScriptableObject {
 public:
  ScriptableObject() = default;
  ScriptableObject(const ScriptableObject&) = delete;
  ScriptableObject& operator=(const ScriptableObject&) = delete;
  virtual ~ScriptableObject() = default;

  // |exception| is always a valid pp::Var when the adapter calls; setting it
  // raises a script exception.
  virtual bool HasProperty(const Var& name, Var* exception);
  virtual bool HasMethod(const Var& name, Var* exception);
  virtual Var GetProperty(const Var& name, Var* exception);
  virtual void GetAllPropertyNames(std::vector<Var>* properties,
                                   Var* exception);
  virtual void SetProperty(const Var& name, const Var& value, Var* exception);
  virtual void RemoveProperty(const Var& name, Var* exception);
  virtual Var Call(const Var& method_name, const std::vector<Var>& args,
                   Var* exception);
  virtual Var Construct(const std::vector<Var>& args, Var* exception);
};

// The class table through which object vars made from a ScriptableObject are
// served; constant for the life of the process.
const PPP_Class_Deprecated* ScriptableObjectClass();

}  // namespace deprecated
}  // namespace pp

#endif  // PPAPI_CPP_SCRIPTABLE_OBJECT_H_

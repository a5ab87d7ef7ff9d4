// The default operations of pp::deprecated::ScriptableObject: no properties,
// no methods, and a script exception for every operation that needs one.
#include "ppapi/cpp/scriptable_object.h"

namespace pp {
namespace deprecated {

// Answers script operations for an object whose subclass does not override them. The two queries
// return false and leave the exception alone. Reading, writing, removing, calling and constructing
// store a message through the exception pointer without testing it, so a caller must pass a valid
// Var.
bool ScriptableObject::HasProperty(const Var&, Var*) { return false; }

bool ScriptableObject::HasMethod(const Var&, Var*) { return false; }

Var ScriptableObject::GetProperty(const Var&, Var* exception) {
  *exception = Var("Property does not exist on ScriptableObject");
  return Var();
}

// Neither argument is touched: the list stays as the caller passed it, and having no names to add
// is not an error.
void ScriptableObject::GetAllPropertyNames(std::vector<Var>*, Var*) {}

void ScriptableObject::SetProperty(const Var&, const Var&, Var* exception) {
  *exception = Var("Property can not be set on ScriptableObject");
}

void ScriptableObject::RemoveProperty(const Var&, Var* exception) {
  *exception =
      Var("Property does does not exist to be removed in ScriptableObject");
}

Var ScriptableObject::Call(const Var&, const std::vector<Var>&,
                           Var* exception) {
  *exception = Var("Method does not exist to call in ScriptableObject");
  return Var();
}

Var ScriptableObject::Construct(const std::vector<Var>&, Var* exception) {
  *exception = Var("Constuct method does not exist in ScriptableObject");
  return Var();
}

}  // namespace deprecated
}  // namespace pp

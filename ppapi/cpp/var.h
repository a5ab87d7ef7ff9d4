// pp::Var: the module's value type for script values. It wraps one PP_Var
// and owns at most one reference to a string or object of the var interface
// "PPB_Var(Deprecated);0.3"; copies take their own reference.
//
// When the var interface is missing nothing fails loudly: constructors that
// need it give null and operations give their defaults.
#ifndef PPAPI_CPP_VAR_H_
#define PPAPI_CPP_VAR_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ppapi/c/pp_var.h"

namespace pp {

class Instance;

namespace deprecated {
class ScriptableObject;
}  // namespace deprecated

class Var {
 public:
  // Tag: a null var.
  struct Null {};
  // Tag: take over the reference the caller holds on the PP_Var.
  struct AdoptRef {};
  // Tag: wrap the PP_Var without taking or ever giving back a reference.
  struct BorrowRef {};

  Var();  // undefined
  Var(Null);
  Var(bool b);
  Var(int32_t i);
  Var(double d);
  // A new string var; a null pointer gives the empty string.
  Var(const char* utf8);
  Var(const std::string& utf8);
  // An object var served by |object| through the scriptable-object class.
  // The var machinery owns |object| from here on and deletes it when the
  // last reference goes; without a var interface it is deleted at once and
  // the result is null.
  Var(Instance* instance, deprecated::ScriptableObject* object);
  Var(AdoptRef, PP_Var var);
  Var(BorrowRef, PP_Var var);
  Var(const Var& other);

  virtual ~Var();

  Var& operator=(const Var& other);

  // Different types are unequal; strings compare by bytes, objects by
  // identity, numbers by value within their own type.
  bool operator==(const Var& other) const;
  bool operator!=(const Var& other) const { return !(*this == other); }

  bool IsUndefined() const { return type() == PP_VARTYPE_UNDEFINED; }
  bool IsNull() const { return type() == PP_VARTYPE_NULL; }
  bool IsBool() const { return type() == PP_VARTYPE_BOOL; }
  bool IsString() const { return type() == PP_VARTYPE_STRING; }
  bool IsObject() const { return type() == PP_VARTYPE_OBJECT; }
  bool IsInt() const { return type() == PP_VARTYPE_INT32; }
  bool IsDouble() const { return type() == PP_VARTYPE_DOUBLE; }
  bool IsNumber() const { return IsInt() || IsDouble(); }

  // Conversions. Each accepts the types listed; any other type is a misuse
  // that is reported once on standard error (the module goes on) and gives
  // the neutral value: false, 0, 0.0, the empty string, null.
  bool AsBool() const;           // bool
  int32_t AsInt() const;         // int32; double truncated toward zero
  double AsDouble() const;       // double; int32
  std::string AsString() const;  // string
  // The object behind an object var made from a ScriptableObject; null for
  // any other object.
  deprecated::ScriptableObject* AsScriptableObject() const;

  // Object operations, forwarded to the var interface. |exception| may be
  // null; one that holds null on entry is never written.
  bool HasProperty(const Var& name, Var* exception = nullptr) const;
  bool HasMethod(const Var& name, Var* exception = nullptr) const;
  Var GetProperty(const Var& name, Var* exception = nullptr) const;
  // Leaves |properties| as it was when there are no names.
  void GetAllPropertyNames(std::vector<Var>* properties,
                           Var* exception = nullptr) const;
  void SetProperty(const Var& name, const Var& value, Var* exception = nullptr);
  void RemoveProperty(const Var& name, Var* exception = nullptr);
  Var Call(const Var& method_name, uint32_t argc, Var* argv,
           Var* exception = nullptr);
  Var Construct(uint32_t argc, Var* argv, Var* exception = nullptr) const;
  Var Call(const Var& method_name, Var* exception = nullptr);
  Var Call(const Var& method_name, const Var& arg1, Var* exception = nullptr);
  Var Call(const Var& method_name, const Var& arg1, const Var& arg2,
           Var* exception = nullptr);
  Var Call(const Var& method_name, const Var& arg1, const Var& arg2,
           const Var& arg3, Var* exception = nullptr);
  Var Call(const Var& method_name, const Var& arg1, const Var& arg2,
           const Var& arg3, const Var& arg4, Var* exception = nullptr);

  // A short text for logs, at most 255 characters.
  std::string ToDebugString() const;

  const PP_Var& pp_var() const { return var_; }

  // Gives the value away together with its reference: this Var becomes
  // undefined and releases nothing.
  PP_Var detach();

  // The type word as a plain number. A var from outside may carry a type
  // beyond the enumeration, which must not be read as a PP_VarType.
  static int32_t TypeOf(const PP_Var& var) {
    int32_t type;
    std::memcpy(&type, &var.type, sizeof(type));
    return type;
  }
  int32_t type() const { return TypeOf(var_); }

 private:
  PP_Var var_;
  bool owns_ref_;
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_H_

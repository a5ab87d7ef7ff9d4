// pp::Var: construction, reference counting, conversions and object
// operations, all through the var interface "PPB_Var(Deprecated);0.3".
#include "ppapi/cpp/var.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ppapi/c/ppb_var_deprecated.h"
#include "ppapi/cpp/check.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/interface_cache.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/scriptable_object.h"
#include "ppapi/cpp/var_exception_slot.h"

namespace pp {
namespace {

// Represents a script value as one raw PP_Var plus a flag telling whether this object must give
// back a reference. Constructors set the pair, copying takes a new reference for strings and
// objects, and the destructor releases only when the flag is set. Property and method operations
// fetch the var interface, pass the optional exception through an ExceptionSlot and adopt any var
// the browser returns. The As conversions check the type first and fall back to a neutral value.
constexpr char kVarFile[] = "ppapi/cpp/var.cc";

internal::InterfaceCache g_var_interface(PPB_VAR_DEPRECATED_INTERFACE);

const PPB_Var_Deprecated* VarInterface() {
  return g_var_interface.GetAs<PPB_Var_Deprecated>();
}

// Strings and objects are ids that refer to counted data in the browser; the other known types
// hold their whole value in the PP_Var, so a bitwise copy is enough.
bool NeedsRef(const PP_Var& var) {
  const int32_t type = Var::TypeOf(var);
  return type == PP_VARTYPE_STRING || type == PP_VARTYPE_OBJECT;
}

// Gives 0 when there is no Module, so a string can be requested without following a null pointer.
PP_Module ModuleHandle() {
  Module* module = Module::Get();
  return module != nullptr ? module->pp_module() : 0;
}

// |owns_ref| follows the type that came back, not the one asked for: if the browser answers with
// something other than a string, there is no reference to release later.
PP_Var StringVar(const char* data, uint32_t length, bool* owns_ref) {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) {
    *owns_ref = false;
    return PP_MakeNull();
  }
  PP_Var var = var_interface->VarFromUtf8(ModuleHandle(), data, length);
  *owns_ref = Var::TypeOf(var) == PP_VARTYPE_STRING;
  return var;
}

// Gathers the PP_Vars of |argv| into |storage| without taking references.
PP_Var* GatherArgs(uint32_t argc, const Var* argv,
                   std::vector<PP_Var>* storage) {
  // A null |argv| with a nonzero |argc| also gives null; Call and Construct then pass a count of
  // 0, so the browser does not get a count without an array.
  if (argc == 0 || argv == nullptr) return nullptr;
  storage->reserve(argc);
  for (uint32_t i = 0; i < argc; ++i) storage->push_back(argv[i].pp_var());
  // The pointer is valid only while |storage| lives unchanged, so callers keep the vector in a
  // local until the browser call returns.
  return storage->data();
}

}  // namespace

Var::Var() : var_(PP_MakeUndefined()), owns_ref_(false) {}

Var::Var(Null) : var_(PP_MakeNull()), owns_ref_(false) {}

Var::Var(bool b) : var_(PP_MakeBool(PP_FromBool(b))), owns_ref_(false) {}

Var::Var(int32_t i) : var_(PP_MakeInt32(i)), owns_ref_(false) {}

Var::Var(double d) : var_(PP_MakeDouble(d)), owns_ref_(false) {}

// The length ends at the first zero byte; text with embedded zeros needs the std::string
// constructor, which passes its full length.
Var::Var(const char* utf8) : owns_ref_(false) {
  uint32_t length = utf8 != nullptr ? std::strlen(utf8) : 0;
  var_ = StringVar(utf8 != nullptr ? utf8 : "", length, &owns_ref_);
}

Var::Var(const std::string& utf8) : owns_ref_(false) {
  var_ =
      StringVar(utf8.data(), static_cast<uint32_t>(utf8.length()), &owns_ref_);
}

Var::Var(Instance* instance, deprecated::ScriptableObject* object)
    : var_(PP_MakeNull()), owns_ref_(false) {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) {
    // Nothing can ever deallocate the object through the var machinery.
    delete object;
    return;
  }
  // |object| travels as the data pointer beside the class table; AsScriptableObject later asks for
  // it back with the same table.
  var_ = var_interface->CreateObject(
      instance->pp_instance(), deprecated::ScriptableObjectClass(), object);
  owns_ref_ = true;
}

// The flag is set whatever the type, so even an adopted integer or undefined value is passed to
// Release at the end.
Var::Var(AdoptRef, PP_Var var) : var_(var), owns_ref_(true) {}

// The wrapped string or object must be kept alive by someone else for as long as this Var is used.
Var::Var(BorrowRef, PP_Var var) : var_(var), owns_ref_(false) {}

// Copying a borrowed Var gives an owning one, since the copy takes a reference regardless of the
// source's flag.
Var::Var(const Var& other) : var_(other.var_), owns_ref_(false) {
  if (!NeedsRef(var_)) return;
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) {
    // Without the interface no reference can be taken, so the copy becomes null instead of holding
    // an id it does not keep alive.
    var_ = PP_MakeNull();
    return;
  }
  var_interface->AddRef(var_);
  owns_ref_ = true;
}

Var::~Var() {
  if (!owns_ref_) return;
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface != nullptr) var_interface->Release(var_);
}

Var& Var::operator=(const Var& other) {
  // Self-assignment must leave early: a borrowed Var would otherwise take a reference and become
  // an owner.
  if (this == &other) return *this;
  const PPB_Var_Deprecated* var_interface = VarInterface();
  // The new reference is taken before the old one is given back, so that
  // assigning a copy of the same string or object never frees it.
  bool new_owns_ref = false;
  PP_Var new_var = other.var_;
  if (NeedsRef(new_var)) {
    if (var_interface != nullptr) {
      var_interface->AddRef(new_var);
      new_owns_ref = true;
    } else {
      new_var = PP_MakeNull();
    }
  }
  // A borrowed old value is simply overwritten, as it has no reference to give back.
  if (owns_ref_ && var_interface != nullptr) var_interface->Release(var_);
  var_ = new_var;
  owns_ref_ = new_owns_ref;
  return *this;
}

// No conversion takes place between number types: int32 1 and double 1.0 are unequal. Doubles
// follow the language's rules, so a NaN is not equal to itself.
bool Var::operator==(const Var& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case PP_VARTYPE_UNDEFINED:
    case PP_VARTYPE_NULL:
      return true;
    case PP_VARTYPE_BOOL:
      return AsBool() == other.AsBool();
    case PP_VARTYPE_INT32:
      return AsInt() == other.AsInt();
    case PP_VARTYPE_DOUBLE:
      return AsDouble() == other.AsDouble();
    case PP_VARTYPE_STRING:
      // Equal ids mean the same string, which saves fetching both texts; differing ids may still
      // hold equal bytes.
      return var_.value.as_id == other.var_.value.as_id ||
             AsString() == other.AsString();
    case PP_VARTYPE_OBJECT:
      return var_.value.as_id == other.var_.value.as_id;
  }
  // Reached for a type outside the enumeration; such a var is unequal even to itself.
  return false;
}

bool Var::AsBool() const {
  if (!IsBool()) {
    PP_REPORT_MISUSE("false", kVarFile, 172, "bool pp::Var::AsBool() const",
                     "a var that is not a bool reads as false");
    return false;
  }
  return var_.value.as_bool != PP_FALSE;
}

int32_t Var::AsInt() const {
  if (IsInt()) return var_.value.as_int;
  if (IsDouble()) {
    double d = var_.value.as_double;
    // Out of range and NaN have no int32; they give the smallest int32, as
    // the x86 conversion instruction does, in every build.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
  }
  PP_REPORT_MISUSE("false", kVarFile, 183, "int32_t pp::Var::AsInt() const",
                   "a var that is not a number reads as 0");
  return 0;
}

double Var::AsDouble() const {
  if (IsDouble()) return var_.value.as_double;
  if (IsInt()) return static_cast<double>(var_.value.as_int);
  PP_REPORT_MISUSE("false", kVarFile, 192, "double pp::Var::AsDouble() const",
                   "a var that is not a number reads as 0.0");
  return 0.0;
}

std::string Var::AsString() const {
  if (!IsString()) {
    PP_REPORT_MISUSE("false", kVarFile, 198,
                     "std::string pp::Var::AsString() const",
                     "a var that is not a string reads as \"\"");
    return std::string();
  }
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return std::string();
  uint32_t length = 0;
  const char* bytes = var_interface->VarToUtf8(var_, &length);
  if (bytes == nullptr) return std::string();
  // Copies by length, so zero bytes inside the text survive and the result does not depend on the
  // browser's buffer.
  return std::string(bytes, length);
}

// The pointer is lent, not given: the var machinery owns the object and deletes it with the last
// reference, so keep a Var for as long as the pointer is used.
deprecated::ScriptableObject* Var::AsScriptableObject() const {
  if (!IsObject()) {
    PP_REPORT_MISUSE("false", kVarFile, 211,
                     "pp::deprecated::ScriptableObject* "
                     "pp::Var::AsScriptableObject() const",
                     "a var that is not an object reads as null");
    return nullptr;
  }
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return nullptr;
  void* data = nullptr;
  // The class check guards the cast below: an object served by another class has data of another
  // kind and gives null.
  if (!var_interface->IsInstanceOf(var_, deprecated::ScriptableObjectClass(),
                                   &data)) {
    return nullptr;
  }
  return static_cast<deprecated::ScriptableObject*>(data);
}

bool Var::HasProperty(const Var& name, Var* exception) const {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return false;
  // The slot must outlive the browser call: its destructor is what stores a raised exception in
  // |exception|, after the result has been computed.
  internal::ExceptionSlot slot(exception);
  return var_interface->HasProperty(var_, name.var_, slot.get());
}

bool Var::HasMethod(const Var& name, Var* exception) const {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return false;
  internal::ExceptionSlot slot(exception);
  return var_interface->HasMethod(var_, name.var_, slot.get());
}

Var Var::GetProperty(const Var& name, Var* exception) const {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return Var();
  internal::ExceptionSlot slot(exception);
  // The result carries a reference that is now this Var's to release; a copying wrapper would add
  // a second and leak one.
  return Var(AdoptRef(),
             var_interface->GetProperty(var_, name.var_, slot.get()));
}

void Var::GetAllPropertyNames(std::vector<Var>* properties,
                              Var* exception) const {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return;
  uint32_t count = 0;
  PP_Var* array = nullptr;
  {
    // The inner block makes the slot store its exception before |properties| is resized, which
    // could move the target if |exception| points into that vector.
    internal::ExceptionSlot slot(exception);
    var_interface->GetAllPropertyNames(var_, &count, &array, slot.get());
  }
  if (count == 0 || array == nullptr) return;
  // Earlier contents are replaced, not appended to: the vector ends with exactly |count| elements.
  properties->resize(count);
  // Each temporary adopts the array's reference, the assignment takes another for a string, and
  // the temporary's end releases the first, which leaves one per name.
  for (uint32_t i = 0; i < count; ++i) {
    (*properties)[i] = Var(AdoptRef(), array[i]);
  }
  Module* module = Module::Get();
  if (module != nullptr && module->core() != nullptr) {
    // Frees only the array, which the browser allocated; the names in it are already held by
    // |properties|.
    module->core()->MemFree(array);
  }
}

void Var::SetProperty(const Var& name, const Var& value, Var* exception) {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return;
  internal::ExceptionSlot slot(exception);
  var_interface->SetProperty(var_, name.var_, value.var_, slot.get());
}

void Var::RemoveProperty(const Var& name, Var* exception) {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return;
  internal::ExceptionSlot slot(exception);
  var_interface->RemoveProperty(var_, name.var_, slot.get());
}

Var Var::Call(const Var& method_name, uint32_t argc, Var* argv,
              Var* exception) {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return Var();
  std::vector<PP_Var> storage;
  // Arguments are passed without extra references, so the caller's Vars must stay alive until the
  // call returns.
  PP_Var* args = GatherArgs(argc, argv, &storage);
  internal::ExceptionSlot slot(exception);
  return Var(AdoptRef(),
             var_interface->Call(var_, method_name.var_,
                                 args != nullptr ? argc : 0, args, slot.get()));
}

// Works as Call does, except that this object itself is invoked as the constructor and no method
// name is given.
Var Var::Construct(uint32_t argc, Var* argv, Var* exception) const {
  const PPB_Var_Deprecated* var_interface = VarInterface();
  if (var_interface == nullptr) return Var();
  std::vector<PP_Var> storage;
  PP_Var* args = GatherArgs(argc, argv, &storage);
  internal::ExceptionSlot slot(exception);
  return Var(AdoptRef(),
             var_interface->Construct(var_, args != nullptr ? argc : 0, args,
                                      slot.get()));
}

// The null array makes GatherArgs return null, so the browser sees a count of 0.
Var Var::Call(const Var& method_name, Var* exception) {
  return Call(method_name, 0, nullptr, exception);
}

Var Var::Call(const Var& method_name, const Var& arg1, Var* exception) {
  // Borrowing avoids an AddRef and Release for each argument; |arg1| outlives the call and keeps
  // the value alive. The longer overloads below do the same.
  Var args[] = {Var(BorrowRef(), arg1.var_)};
  return Call(method_name, 1, args, exception);
}

Var Var::Call(const Var& method_name, const Var& arg1, const Var& arg2,
              Var* exception) {
  Var args[] = {Var(BorrowRef(), arg1.var_), Var(BorrowRef(), arg2.var_)};
  return Call(method_name, 2, args, exception);
}

Var Var::Call(const Var& method_name, const Var& arg1, const Var& arg2,
              const Var& arg3, Var* exception) {
  Var args[] = {Var(BorrowRef(), arg1.var_), Var(BorrowRef(), arg2.var_),
                Var(BorrowRef(), arg3.var_)};
  return Call(method_name, 3, args, exception);
}

Var Var::Call(const Var& method_name, const Var& arg1, const Var& arg2,
              const Var& arg3, const Var& arg4, Var* exception) {
  Var args[] = {Var(BorrowRef(), arg1.var_), Var(BorrowRef(), arg2.var_),
                Var(BorrowRef(), arg3.var_), Var(BorrowRef(), arg4.var_)};
  return Call(method_name, 4, args, exception);
}

std::string Var::ToDebugString() const {
  char buffer[256];
  switch (type()) {
    case PP_VARTYPE_UNDEFINED:
      std::snprintf(buffer, sizeof(buffer), "Var<UNDEFINED>");
      break;
    case PP_VARTYPE_NULL:
      std::snprintf(buffer, sizeof(buffer), "Var<NULL>");
      break;
    case PP_VARTYPE_BOOL:
      std::snprintf(buffer, sizeof(buffer), "Var<%s>",
                    var_.value.as_bool != PP_FALSE ? "true" : "false");
      break;
    case PP_VARTYPE_INT32:
      std::snprintf(buffer, sizeof(buffer), "Var<%d>", var_.value.as_int);
      break;
    case PP_VARTYPE_DOUBLE:
      std::snprintf(buffer, sizeof(buffer), "Var<%f>", var_.value.as_double);
      break;
    case PP_VARTYPE_STRING: {
      std::string text = AsString();
      // Keeps the closing quote and bracket from being cut off: 5 characters before the text, 248
      // of text, 2 after it and the final zero fill the 256 bytes exactly. A text of 300 bytes is
      // cut to 245 plus three dots, again 248.
      if (text.length() > 248) text = text.substr(0, 245) + "...";
      std::snprintf(buffer, sizeof(buffer), "Var<'%s'>", text.c_str());
      break;
    }
    case PP_VARTYPE_OBJECT:
      std::snprintf(buffer, sizeof(buffer), "Var<OBJECT>");
      break;
    // A var from the browser can carry a type number outside the enumeration, so the number itself
    // is printed.
    default:
      std::snprintf(buffer, sizeof(buffer), "Var<UNKNOWN TYPE %d>",
                    static_cast<int>(type()));
      break;
  }
  return buffer;
}

// Whoever receives an owned string or object must release it, for example by wrapping it with
// AdoptRef. A borrowed Var has no reference to pass on, so its result must not be released.
PP_Var Var::detach() {
  PP_Var var = var_;
  var_ = PP_MakeUndefined();
  // Clearing the flag keeps the destructor from releasing a reference that now belongs to the
  // caller.
  owns_ref_ = false;
  return var;
}

}  // namespace pp

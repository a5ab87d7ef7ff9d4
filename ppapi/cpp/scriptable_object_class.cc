// The class adapter of ScriptableObject: the nine entries of its
// PPP_Class_Deprecated table turn plain PP_Vars into pp::Vars, call the
// object's virtual operation and hand results and exceptions back with their
// references.
#include <cstdint>
#include <vector>

#include "ppapi/cpp/module.h"
#include "ppapi/cpp/scriptable_object.h"

namespace pp {
namespace deprecated {
namespace {

ScriptableObject* Object(void* object) {
  return static_cast<ScriptableObject*>(object);
}

// The per-call exception holder. The object always starts with an undefined
// exception; the value |*out| held on entry is never read. When the object
// raised one, |*out| receives it with its reference; with no |out| it is
// released and dropped.
class AdapterExceptionSlot {
 public:
  explicit AdapterExceptionSlot(PP_Var* out) : out_(out) {}
  AdapterExceptionSlot(const AdapterExceptionSlot&) = delete;
  AdapterExceptionSlot& operator=(const AdapterExceptionSlot&) = delete;
  ~AdapterExceptionSlot() {
    if (out_ != nullptr && !exception_.IsUndefined()) {
      *out_ = exception_.detach();
    }
  }

  Var* get() { return &exception_; }

 private:
  PP_Var* out_;
  Var exception_;
};

// Every element holds its own reference, given back when the vector goes.
std::vector<Var> ArgumentVector(uint32_t argc, const PP_Var* argv) {
  std::vector<Var> args;
  if (argv == nullptr) return args;
  args.reserve(argc);
  for (uint32_t i = 0; i < argc; ++i) {
    const Var borrowed(Var::BorrowRef(), argv[i]);
    args.push_back(borrowed);
  }
  return args;
}

bool HasProperty(void* object, PP_Var name, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  return Object(object)->HasProperty(Var(Var::BorrowRef(), name), slot.get());
}

bool HasMethod(void* object, PP_Var name, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  return Object(object)->HasMethod(Var(Var::BorrowRef(), name), slot.get());
}

PP_Var GetProperty(void* object, PP_Var name, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  return Object(object)
      ->GetProperty(Var(Var::BorrowRef(), name), slot.get())
      .detach();
}

void GetAllPropertyNames(void* object, uint32_t* property_count,
                         PP_Var** properties, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  std::vector<Var> names;
  Object(object)->GetAllPropertyNames(&names, slot.get());
  if (names.empty()) return;
  Module* module = Module::Get();
  const uint64_t byte_count = uint64_t{names.size()} * sizeof(PP_Var);
  PP_Var* array = nullptr;
  if (module != nullptr && module->core() != nullptr &&
      byte_count <= UINT32_MAX) {
    array = static_cast<PP_Var*>(
        module->core()->MemAlloc(static_cast<uint32_t>(byte_count)));
  }
  // Without memory for the array the caller sees no names, as if there were
  // none; the vector gives every name's reference back.
  if (array == nullptr) return;
  for (size_t i = 0; i < names.size(); ++i) array[i] = names[i].detach();
  *property_count = static_cast<uint32_t>(names.size());
  *properties = array;
}

void SetProperty(void* object, PP_Var name, PP_Var value, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  Object(object)->SetProperty(Var(Var::BorrowRef(), name),
                              Var(Var::BorrowRef(), value), slot.get());
}

void RemoveProperty(void* object, PP_Var name, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  Object(object)->RemoveProperty(Var(Var::BorrowRef(), name), slot.get());
}

PP_Var Call(void* object, PP_Var method_name, uint32_t argc, PP_Var* argv,
            PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  std::vector<Var> args = ArgumentVector(argc, argv);
  return Object(object)
      ->Call(Var(Var::BorrowRef(), method_name), args, slot.get())
      .detach();
}

PP_Var Construct(void* object, uint32_t argc, PP_Var* argv, PP_Var* exception) {
  AdapterExceptionSlot slot(exception);
  std::vector<Var> args = ArgumentVector(argc, argv);
  return Object(object)->Construct(args, slot.get()).detach();
}

void Deallocate(void* object) {
  if (object != nullptr) delete Object(object);
}

const PPP_Class_Deprecated kScriptableObjectClass = {
    &HasProperty, &HasMethod,      &GetProperty, &GetAllPropertyNames,
    &SetProperty, &RemoveProperty, &Call,        &Construct,
    &Deallocate};

}  // namespace

const PPP_Class_Deprecated* ScriptableObjectClass() {
  return &kScriptableObjectClass;
}

}  // namespace deprecated
}  // namespace pp

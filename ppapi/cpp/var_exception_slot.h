// ExceptionSlot: turns an optional pp::Var* exception argument into the
// PP_Var* that the browser's var and instance interfaces expect, and stores
// what the callee left there back into the caller's pp::Var.
#ifndef PPAPI_CPP_VAR_EXCEPTION_SLOT_H_
#define PPAPI_CPP_VAR_EXCEPTION_SLOT_H_

#include "ppapi/c/pp_var.h"
#include "ppapi/cpp/var.h"

namespace pp {
namespace internal {

// The callee sees an unowned copy of the caller's value. A callee that raises
// an exception overwrites that copy with a new value that carries its own
// reference; only then is the caller's pp::Var replaced (releasing its old
// value once). If the copy comes back unchanged the caller keeps its value
// and its reference untouched, so a string or object held on entry is never
// given back twice. A caller whose pp::Var holds null on entry asks for no
// exception: it is never written, and an exception raised anyway is
// released so that it does not leak.
class ExceptionSlot {
 public:
  explicit ExceptionSlot(Var* output);
  ExceptionSlot(const ExceptionSlot&) = delete;
  ExceptionSlot& operator=(const ExceptionSlot&) = delete;
  ~ExceptionSlot();

  // &temp_ when there is an output, else null.
  PP_Var* get() { return output_ != nullptr ? &temp_ : nullptr; }

 private:
  Var* output_;
  bool leave_output_;
  PP_Var original_;
  PP_Var temp_;
};

}  // namespace internal
}  // namespace pp

#endif  // PPAPI_CPP_VAR_EXCEPTION_SLOT_H_

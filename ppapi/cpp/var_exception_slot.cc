// ExceptionSlot: hands an exception out-parameter to the browser and takes
// the result back without double-counting references.
#include "ppapi/cpp/var_exception_slot.h"

#include <cstring>

namespace pp {
namespace internal {
namespace {

bool SameBits(const PP_Var& a, const PP_Var& b) {
  return Var::TypeOf(a) == Var::TypeOf(b) &&
         std::memcmp(&a.value, &b.value, sizeof(a.value)) == 0;
}

}  // namespace

ExceptionSlot::ExceptionSlot(Var* output)
    : output_(output),
      leave_output_(output != nullptr && output->IsNull()),
      original_(output != nullptr ? output->pp_var() : PP_MakeUndefined()),
      temp_(original_) {}

ExceptionSlot::~ExceptionSlot() {
  if (output_ == nullptr) return;
  // Unchanged: no exception was raised and the caller still holds its own
  // reference on the value; adopting the copy would count it twice.
  if (SameBits(temp_, original_)) return;
  Var raised(Var::AdoptRef(), temp_);
  if (leave_output_) return;  // |raised| gives the reference back
  *output_ = raised;
}

}  // namespace internal
}  // namespace pp

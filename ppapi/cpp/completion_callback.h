// A completion callback value: the function the browser runs when an
// asynchronous operation finishes, and the user data it gets back.
#ifndef PPAPI_CPP_COMPLETION_CALLBACK_H_
#define PPAPI_CPP_COMPLETION_CALLBACK_H_

#include "ppapi/c/pp_completion_callback.h"

namespace pp {

class CompletionCallback {
 public:
  // A callback without a function: the browser runs nothing.
  CompletionCallback() : cc_(PP_MakeCompletionCallback(nullptr, nullptr)) {}
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data)
      : cc_(PP_MakeCompletionCallback(func, user_data)) {}

  const PP_CompletionCallback& pp_completion_callback() const { return cc_; }

 private:
  PP_CompletionCallback cc_;
};

}  // namespace pp

#endif  // PPAPI_CPP_COMPLETION_CALLBACK_H_

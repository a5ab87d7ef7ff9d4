/* A completion callback: the function run when an asynchronous operation
 * finishes, and the user data handed back to it. A callback without a
 * function asks for nothing to be run. */
#ifndef PPAPI_C_PP_COMPLETION_CALLBACK_H_
#define PPAPI_C_PP_COMPLETION_CALLBACK_H_

#include "ppapi/c/pp_stdint.h"

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
};

#ifdef __cplusplus
inline PP_CompletionCallback PP_MakeCompletionCallback(
    PP_CompletionCallback_Func func, void* user_data) {
  PP_CompletionCallback callback;
  callback.func = func;
  callback.user_data = user_data;
  return callback;
}

/* Runs |callback| with |result|, when it has a function. */
inline void PP_RunCompletionCallback(PP_CompletionCallback* callback,
                                     int32_t result) {
  if (callback->func != nullptr) callback->func(callback->user_data, result);
}

/* A callback without a function. */
inline PP_CompletionCallback PP_BlockUntilComplete() {
  return PP_MakeCompletionCallback(nullptr, nullptr);
}
#endif

#endif /* PPAPI_C_PP_COMPLETION_CALLBACK_H_ */

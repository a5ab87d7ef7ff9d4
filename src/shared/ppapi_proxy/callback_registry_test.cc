// The completion-callback registry and the browser's RunCompletionCallback.
#include "src/shared/ppapi_proxy/callback_registry.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/completion_callback_rpc_server.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

namespace {

using ppapi_proxy::CallbackRegistry;
using ppapi_proxy::CompletionCallbackRpcServer;

// Drives the registry directly and through the browser's RunCompletionCallback handler. A
// Completion is passed as the callback's user data, Complete counts the runs in it and keeps the
// last result, and RunCompletion makes one request and returns the handler's status. All cases
// share the process-wide registry, so they compare ids and counts with earlier values instead of
// fixed ones.
struct Completion {
  int runs = 0;
  int32_t result = 0;
};

void Complete(void* user_data, int32_t result) {
  Completion* completion = static_cast<Completion*>(user_data);
  ++completion->runs;
  completion->result = result;
}

int32_t RunCompletion(int32_t id, int32_t result, uint32_t byte_count,
                      char* bytes) {
  proxy_testing::HandlerCall call;
  CompletionCallbackRpcServer::RunCompletionCallback(&call.rpc, call.done(), id,
                                                     result, byte_count, bytes);
  // The handler's ClosureRunner answers on every path, early returns included, so one run is
  // expected for failed requests too.
  CHECK(call.runs == 1);
  return call.rpc.result;
}

}  // namespace

TEST_CASE("registration hands out increasing ids and ignores empty ones") {
  CallbackRegistry* registry = CallbackRegistry::Get();
  // A baseline, since the registry outlives each case and its count need not start at zero.
  const size_t pending = registry->PendingCount();
  CHECK(registry->Register(PP_MakeCompletionCallback(nullptr, nullptr)) == 0);
  CHECK(registry->PendingCount() == pending);
  Completion completion;
  const int32_t first =
      registry->Register(PP_MakeCompletionCallback(Complete, &completion));
  const int32_t second =
      registry->Register(PP_MakeCompletionCallback(Complete, &completion));
  CHECK(first > 0);
  CHECK(second == first + 1);
  ppapi_proxy::RegisteredCallback taken = registry->Take(first);
  CHECK(taken.callback.user_data == &completion);
  // The first Take erased the entry, so the same id now gives one with no function.
  const bool taken_twice = registry->Take(first).callback.func != nullptr;
  CHECK_FALSE(taken_twice);
  registry->Take(second);
  CHECK(registry->PendingCount() == pending);
}

TEST_CASE("the browser's completion runs the callback once with its result") {
  Completion completion;
  const int32_t id = CallbackRegistry::Get()->Register(
      PP_MakeCompletionCallback(Complete, &completion));
  CHECK(RunCompletion(id, 42, 0, nullptr) == vesk::SRPC_OK);
  CHECK(completion.runs == 1);
  CHECK(completion.result == 42);
  // The id was used up by the first completion. The handler finds no function and fails before
  // running anything, which leaves the run count at 1.
  CHECK(RunCompletion(id, 42, 0, nullptr) == vesk::SRPC_APP_ERROR);
  CHECK(RunCompletion(987654, 0, 0, nullptr) == vesk::SRPC_APP_ERROR);
  CHECK(completion.runs == 1);
}

TEST_CASE("received data goes into the read buffer, never past its capacity") {
  struct Case {
    const char* name;
    uint32_t byte_count;
    int32_t claimed;  // the completion's result
    vesk::VeskSrpcError result;
    int32_t callback_result;
    const char* buffer_after;
  };
  // Each case registers a capacity of 4. Five bytes claimed as 5 are refused, and so are 2 bytes
  // claimed as 9: the data would fit, but the module would read 9 bytes. A negative result skips
  // the capacity check and reaches the callback unchanged, with the request still succeeding.
  const Case kCases[] = {
      {"fits", 3, 3, vesk::SRPC_OK, 3, "abc-----"},
      {"exactly the capacity", 4, 4, vesk::SRPC_OK, 4, "abcd----"},
      {"nothing received", 0, 0, vesk::SRPC_OK, 0, "--------"},
      {"an error", 0, PP_ERROR_ABORTED, vesk::SRPC_OK, PP_ERROR_ABORTED,
       "--------"},
      {"more than registered", 5, 5, vesk::SRPC_APP_ERROR, PP_ERROR_FAILED,
       "--------"},
      {"a count beyond the buffer", 2, 9, vesk::SRPC_APP_ERROR, PP_ERROR_FAILED,
       "--------"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // Eight dashes and a NUL. Only the first 4 bytes are registered, so the last four dashes would
    // show a write past the capacity.
    char buffer[9] = "--------";
    Completion completion;
    const int32_t id = CallbackRegistry::Get()->Register(
        PP_MakeCompletionCallback(Complete, &completion), buffer, 4);
    char received[] = "abcdefgh";
    CHECK(RunCompletion(id, c.claimed, c.byte_count, received) == c.result);
    CHECK(completion.runs == 1);
    CHECK(completion.result == c.callback_result);
    CHECK(std::string(buffer) == c.buffer_after);
  }
}

TEST_CASE("a callback may register again while it runs") {
  // Static, because a lambda that converts to a plain function pointer cannot capture locals.
  static int32_t second_id = 0;
  static Completion completion;
  const int32_t id =
      CallbackRegistry::Get()->Register(PP_MakeCompletionCallback(
          [](void*, int32_t) {
            second_id = CallbackRegistry::Get()->Register(
                PP_MakeCompletionCallback(Complete, &completion));
          },
          nullptr));
  CHECK(RunCompletion(id, 0, 0, nullptr) == vesk::SRPC_OK);
  // Taking the first entry does not give its id back, so the nested registration gets the next
  // number.
  CHECK(second_id == id + 1);
  CHECK(RunCompletion(second_id, 0, 0, nullptr) == vesk::SRPC_OK);
  CHECK(completion.runs == 1);
}

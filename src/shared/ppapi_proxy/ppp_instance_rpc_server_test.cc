// The instance handlers, called directly: what reaches the module and what
// a malformed request gets.
#include "src/shared/ppapi_proxy/ppp_instance_rpc_server.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "ppapi/c/object_ref.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "src/shared/ppapi_proxy/testing/fake_module.h"
#include "src/shared/ppapi_proxy/testing/handler_call.h"

namespace {

using ppapi_proxy::PppInstanceRpcServer;
using proxy_testing::HandlerCall;
using proxy_testing::ResetFakeModule;
using proxy_testing::TheFakeModule;

}  // namespace

// The handler cases call the static instance handlers with hand-built arguments. Each one resets
// the recording fake module, gives every request a fresh HandlerCall to hold its RPC record and
// completion closure, and then compares the RPC result, the out-parameters and what the fake
// recorded. The fake is shared by the whole process, so counts mean something only after
// ResetFakeModule, and the case that empties the instance table resets it again at its end. The
// last case leaves the handlers and tests SplitStrings on its own.
TEST_CASE("DidCreate splits argn and argv and refuses short byte arrays") {
  struct Case {
    const char* name;
    int32_t argc;
    std::string argn, argv;
    vesk::VeskSrpcError result;
    int module_calls;
  };
  // Lengths are spelled out because a std::string built from a bare literal stops at the first
  // NUL. "1\0\0" with length 3 is two strings, "1" and an empty one. The literal "1\0" "2\0" is
  // written in two pieces because "\02" would be read as a single octal escape.
  const Case kCases[] = {
      {"two pairs", 2, std::string("a\0bb\0", 5), std::string("1\0\0", 3),
       vesk::SRPC_OK, 1},
      {"none", 0, "", "", vesk::SRPC_OK, 1},
      {"argn holds one string", 2, std::string("a\0", 2),
       std::string("1\0"
                   "2\0",
                   4),
       vesk::SRPC_APP_ERROR, 0},
      {"argv without NUL", 1, std::string("a\0", 2), "1", vesk::SRPC_APP_ERROR,
       0},
      {"negative count", -1, std::string("a\0", 2), std::string("1\0", 2),
       vesk::SRPC_APP_ERROR, 0},
      {"huge count", 0x40000000, std::string("a\0", 2), std::string("1\0", 2),
       vesk::SRPC_APP_ERROR, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    ResetFakeModule();
    HandlerCall call;
    // Neither 0 nor 1, so the check below proves that the handler wrote the value, on refusal too.
    int32_t success = 7;
    // The handler takes non-const pointers, so it gets copies and the case table stays const.
    std::string argn = c.argn, argv = c.argv;
    PppInstanceRpcServer::PPP_Instance_DidCreate(
        &call.rpc, call.done(), 4, c.argc, static_cast<uint32_t>(argn.size()),
        argn.empty() ? nullptr : &argn[0], static_cast<uint32_t>(argv.size()),
        argv.empty() ? nullptr : &argv[0], &success);
    // The closure has to run exactly once per request, whether it is served or refused.
    CHECK(call.runs == 1);
    CHECK(call.rpc.result == c.result);
    CHECK(TheFakeModule().did_create_calls == c.module_calls);
    CHECK(success == (c.result == vesk::SRPC_OK ? 1 : 0));
  }
  const auto& m = TheFakeModule();
  (void)m;
}

TEST_CASE("DidCreate hands the module the strings in order") {
  ResetFakeModule();
  HandlerCall call;
  int32_t success = 0;
  // "width" and "height" take 6 and 7 bytes with their NULs, 13 in all; "10" takes 3 and the empty
  // second value 1, which makes 4.
  std::string argn("width\0height\0", 13), argv("10\0\0", 4);
  PppInstanceRpcServer::PPP_Instance_DidCreate(&call.rpc, call.done(), 4, 2, 13,
                                               &argn[0], 4, &argv[0], &success);
  REQUIRE(TheFakeModule().argn.size() == 2);
  CHECK(TheFakeModule().argn[0] == "width");
  CHECK(TheFakeModule().argn[1] == "height");
  CHECK(TheFakeModule().argv[0] == "10");
  CHECK(TheFakeModule().argv[1] == "");
  // A module that says no is not a failed request: the RPC result stays SRPC_OK and only success
  // turns 0.
  TheFakeModule().did_create_result = PP_FALSE;
  HandlerCall refused;
  PppInstanceRpcServer::PPP_Instance_DidCreate(
      &refused.rpc, refused.done(), 4, 0, 0, nullptr, 0, nullptr, &success);
  CHECK(refused.rpc.result == vesk::SRPC_OK);
  CHECK(success == 0);
}

TEST_CASE("DidChangeView needs exactly four ints for position and clip") {
  struct Case {
    uint32_t position_count, clip_count;
    vesk::VeskSrpcError result;
  };
  // The arguments are otherwise valid, so a refusal comes from the count alone; one wrong count of
  // the two is enough.
  const Case kCases[] = {
      {4, 4, vesk::SRPC_OK},        {3, 4, vesk::SRPC_APP_ERROR},
      {4, 3, vesk::SRPC_APP_ERROR}, {5, 4, vesk::SRPC_APP_ERROR},
      {4, 0, vesk::SRPC_APP_ERROR}, {0, 0, vesk::SRPC_APP_ERROR},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.position_count);
    CAPTURE(c.clip_count);
    ResetFakeModule();
    // A fifth element keeps the count of 5 inside the array.
    int32_t position[5] = {1, 2, 30, 40, 99};
    int32_t clip[5] = {5, 6, 7, 8, 99};
    HandlerCall call;
    PppInstanceRpcServer::PPP_Instance_DidChangeView(&call.rpc, call.done(), 4,
                                                     c.position_count, position,
                                                     c.clip_count, clip);
    CHECK(call.runs == 1);
    CHECK(call.rpc.result == c.result);
    const bool called = c.result == vesk::SRPC_OK;
    CHECK(TheFakeModule().did_change_view_calls == (called ? 1 : 0));
    if (called) {
      // The ints are x, y, width, height in that order. These four checks look at each slot once:
      // 1 and 40 from position, 6 and 7 from clip.
      CHECK(TheFakeModule().position.point.x == 1);
      CHECK(TheFakeModule().position.size.height == 40);
      CHECK(TheFakeModule().clip.point.y == 6);
      CHECK(TheFakeModule().clip.size.width == 7);
    }
  }
}

TEST_CASE("HandleInputEvent reads only whole records") {
  ResetFakeModule();
  PP_InputEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = PP_INPUTEVENT_TYPE_MOUSEDOWN;
  event.u.mouse.x = 3.5f;
  // One byte more than a record, placed off alignment.
  char bytes[sizeof(PP_InputEvent) + 2];
  std::memcpy(bytes + 1, &event, sizeof(event));
  struct Case {
    uint32_t byte_count;
    vesk::VeskSrpcError result;
    int32_t handled;
  };
  const Case kCases[] = {
      {sizeof(PP_InputEvent), vesk::SRPC_OK, 1},
      {sizeof(PP_InputEvent) + 1, vesk::SRPC_OK, 1},
      {sizeof(PP_InputEvent) - 1, vesk::SRPC_APP_ERROR, 0},
      {4, vesk::SRPC_APP_ERROR, 0},
      {0, vesk::SRPC_APP_ERROR, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.byte_count);
    ResetFakeModule();
    HandlerCall call;
    int32_t handled = 9;
    PppInstanceRpcServer::PPP_Instance_HandleInputEvent(
        &call.rpc, call.done(), 4, c.byte_count, bytes + 1, &handled);
    CHECK(call.rpc.result == c.result);
    CHECK(handled == c.handled);
    // The same bytes in a buffer of exactly that size, so that a read past
    // them is caught by the sanitizer build.
    std::unique_ptr<char[]> exact(new char[c.byte_count + (c.byte_count == 0)]);
    std::memcpy(exact.get(), bytes + 1, c.byte_count);
    ResetFakeModule();
    HandlerCall exact_call;
    handled = 9;
    PppInstanceRpcServer::PPP_Instance_HandleInputEvent(
        &exact_call.rpc, exact_call.done(), 4, c.byte_count, exact.get(),
        &handled);
    call.rpc.result = exact_call.rpc.result;
    CHECK(call.rpc.result == c.result);
    CHECK(handled == c.handled);
    CHECK(TheFakeModule().input_calls == (c.handled ? 1 : 0));
    if (c.handled) CHECK(TheFakeModule().last_event.u.mouse.x == 3.5f);
  }
}

TEST_CASE("focus, destroy and document load reach the module") {
  ResetFakeModule();
  HandlerCall focus;
  PppInstanceRpcServer::PPP_Instance_DidChangeFocus(&focus.rpc, focus.done(), 4,
                                                    1);
  CHECK(focus.rpc.result == vesk::SRPC_OK);
  CHECK(TheFakeModule().has_focus == PP_TRUE);
  HandlerCall load;
  int32_t success = 0;
  PppInstanceRpcServer::PPP_Instance_HandleDocumentLoad(&load.rpc, load.done(),
                                                        4, 77, &success);
  CHECK(load.rpc.result == vesk::SRPC_OK);
  CHECK(success == 1);
  HandlerCall destroy;
  PppInstanceRpcServer::PPP_Instance_DidDestroy(&destroy.rpc, destroy.done(),
                                                4);
  CHECK(destroy.rpc.result == vesk::SRPC_OK);
  CHECK(TheFakeModule().did_destroy_calls == 1);
}

TEST_CASE("missing instance functions answer as the browser expects") {
  ResetFakeModule();
  // Every function pointer in the table is now null. Destroy and input still answer SRPC_OK,
  // whereas create and view fail.
  proxy_testing::FakeInstanceTable() = PPP_Instance{};
  HandlerCall destroy;
  PppInstanceRpcServer::PPP_Instance_DidDestroy(&destroy.rpc, destroy.done(),
                                                4);
  CHECK(destroy.rpc.result == vesk::SRPC_OK);
  HandlerCall input;
  int32_t handled = 5;
  // A zero byte count is refused when the module has an input handler, as the record case shows;
  // SRPC_OK here means the missing function is noticed before the size is checked.
  PppInstanceRpcServer::PPP_Instance_HandleInputEvent(&input.rpc, input.done(),
                                                      4, 0, nullptr, &handled);
  CHECK(input.rpc.result == vesk::SRPC_OK);
  CHECK(handled == 0);
  HandlerCall create;
  int32_t success = 5;
  PppInstanceRpcServer::PPP_Instance_DidCreate(
      &create.rpc, create.done(), 4, 0, 0, nullptr, 0, nullptr, &success);
  CHECK(create.rpc.result == vesk::SRPC_APP_ERROR);
  CHECK(success == 0);
  HandlerCall view;
  // Both rectangles have the right length, so only the missing function can cause the failure.
  int32_t rect[4] = {0, 0, 1, 1};
  PppInstanceRpcServer::PPP_Instance_DidChangeView(&view.rpc, view.done(), 4, 4,
                                                   rect, 4, rect);
  CHECK(view.rpc.result == vesk::SRPC_APP_ERROR);
  // Keeps later cases from starting with the emptied table.
  ResetFakeModule();
}

TEST_CASE("GetInstanceObject answers the object's ObjectRef") {
  ResetFakeModule();
  char buffer[32];
  // One byte less than the 16 of an ObjectRef; the request is refused before the module is asked
  // for its object.
  uint32_t capacity = 15;
  HandlerCall short_buffer;
  PppInstanceRpcServer::PPP_Instance_GetInstanceObject(
      &short_buffer.rpc, short_buffer.done(), 4, &capacity, buffer);
  CHECK(short_buffer.rpc.result == vesk::SRPC_APP_ERROR);
  CHECK(TheFakeModule().get_instance_object_calls == 0);

  // The value is room on entry and bytes written on return, so it is set again before each call.
  capacity = sizeof(buffer);
  HandlerCall undefined;
  PppInstanceRpcServer::PPP_Instance_GetInstanceObject(
      &undefined.rpc, undefined.done(), 4, &capacity, buffer);
  CHECK(undefined.rpc.result == vesk::SRPC_APP_ERROR);
  // Here the module was asked, but what it gave was not an object, so the request still fails.
  CHECK(TheFakeModule().get_instance_object_calls == 1);

  PP_Var object;
  object.type = PP_VARTYPE_OBJECT;
  object.padding = 0;
  // Wider than 32 bits, so a truncated id would show.
  object.value.as_id = 0x1234567890LL;
  TheFakeModule().instance_object = object;
  capacity = sizeof(buffer);
  HandlerCall found;
  PppInstanceRpcServer::PPP_Instance_GetInstanceObject(&found.rpc, found.done(),
                                                       4, &capacity, buffer);
  CHECK(found.rpc.result == vesk::SRPC_OK);
  REQUIRE(capacity == 16);
  ObjectRef ref;
  std::memcpy(&ref, buffer, sizeof(ref));
  CHECK(ref.object_id == 0x1234567890ULL);
  // The handler runs in the test's own process, hence getpid().
  CHECK(ref.pid == static_cast<int64_t>(getpid()));
}

TEST_CASE("strings split end to end and never past the bytes") {
  const char* strings[3] = {};
  // The literal's implicit NUL is the sixth byte and ends "c"; with 5 bytes the third string has
  // no end in range and the split fails.
  CHECK(ppapi_proxy::SplitStrings("a\0b\0c", 6, 3, strings));
  CHECK(std::string(strings[2]) == "c");
  CHECK_FALSE(ppapi_proxy::SplitStrings("a\0b\0c", 5, 3, strings));
  // Null input is fine when no strings are wanted, but not when one is.
  CHECK(ppapi_proxy::SplitStrings(nullptr, 0, 0, strings));
  CHECK_FALSE(ppapi_proxy::SplitStrings(nullptr, 0, 1, strings));
}

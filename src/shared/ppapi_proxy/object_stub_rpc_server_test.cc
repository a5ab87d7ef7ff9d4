// Tests of the handlers of the browser's object requests, driven directly
// with hand-built byte arrays: the answers for good requests, a table of
// hostile requests that must fail without touching any object, and the
// reference counts of everything the handlers decode and encode.
#include "src/shared/ppapi_proxy/object_stub_rpc_server.h"

#include <doctest/doctest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/module_handler_table.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"

namespace ppapi_proxy {
namespace {

const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

using ppapi_wire::WireVar;

// Gives the wire encoding of one var as a string, so tests can join elements with + and compare
// whole answers with ==. The buffer is only scratch space, and |size| brings back the length
// actually written.
std::string Element(const WireVar& var) {
  std::vector<char> buffer(70000);
  uint32_t size = 0;
  REQUIRE(ppapi_wire::EncodeWireVar(
      var, buffer.data(), static_cast<uint32_t>(buffer.size()), &size));
  // The length is passed explicitly because encodings contain zero bytes, at which a plain C
  // string constructor would stop.
  return std::string(buffer.data(), size);
}

std::string Str(const char* text) {
  return Element(
      ppapi_wire::WireStringVar(text, static_cast<uint32_t>(strlen(text))));
}

std::string Undefined() { return Element(ppapi_wire::WireUndefinedVar()); }

// The id and pid are packed as given, with no check that they name anything, so the same helper
// builds good references and forged ones.
std::string RefBytes(uint64_t object_id, int64_t pid) {
  char bytes[16];
  ppapi_wire::EncodeObjectRef(ObjectRef{object_id, pid}, bytes);
  return std::string(bytes, 16);
}

// The test object: answers from a script and counts every call.
struct TestObject {
  // Raised by every class function except the deallocation one. A count of 0 therefore proves that
  // a request was refused before the class was entered.
  int calls = 0;
  int deallocations = 0;
  std::string result_text;  // Call/GetProperty answer this string if set
  bool raise = false;       // set a string exception "raised"
  // Written by Call and Construct; the other class functions leave it alone.
  uint32_t last_argc = 0;
  // Filled by Call only and cleared at each call, so it describes the latest one.
  std::vector<std::string> last_args;  // descriptions of the arguments
  std::string exception_seen;          // description of the exception slot
};

TestObject* Obj(void* data) { return static_cast<TestObject*>(data); }

// The slot is described before it is replaced, so |exception_seen| is what the handler passed in
// even when |raise| is set. The overwritten var is not released here: the handler's ExceptionSlot
// keeps its own copy of what it decoded and gives back both references.
void Raise(TestObject* object, PP_Var* exception) {
  object->exception_seen = DescribeVar(*exception);
  // Like the scriptable-object adapter: the old value is not read.
  if (object->raise) *exception = MakeStringVar(0, "raised");
}

// Without a scripted text the answer is the running call count. The class functions raise |calls|
// first, so a new object answers 1, then 2. A string answer carries a reference that the handler's
// result ScopedVar gives back.
PP_Var Answer(TestObject* object) {
  if (object->result_text.empty()) return PP_MakeInt32(object->calls);
  return MakeStringVar(0, object->result_text);
}

// The entries are positional: has property, has method, get, enumerate, set, remove, call,
// construct, deallocate. Their order must follow the fields of PPP_Class_Deprecated. The lambdas
// capture nothing, as they must to convert to function pointers, and find their TestObject through
// |o|, the data pointer given to CreateObject.
const PPP_Class_Deprecated kTestClass = {
    [](void* o, PP_Var name, PP_Var* e) {
      Obj(o)->calls++;
      Raise(Obj(o), e);
      // Only "present" is a property and only "paint" is a method, so each query has one name that
      // answers true.
      return ReadStringVar(name) == "present";
    },
    [](void* o, PP_Var name, PP_Var* e) {
      Obj(o)->calls++;
      Raise(Obj(o), e);
      return ReadStringVar(name) == "paint";
    },
    [](void* o, PP_Var, PP_Var* e) {
      Obj(o)->calls++;
      Raise(Obj(o), e);
      return Answer(Obj(o));
    },
    [](void* o, uint32_t*, PP_Var**, PP_Var*) { Obj(o)->calls++; },
    [](void* o, PP_Var, PP_Var, PP_Var* e) {
      Obj(o)->calls++;
      Raise(Obj(o), e);
    },
    [](void* o, PP_Var, PP_Var* e) {
      Obj(o)->calls++;
      Raise(Obj(o), e);
    },
    [](void* o, PP_Var, uint32_t argc, PP_Var* argv, PP_Var* e) {
      Obj(o)->calls++;
      Obj(o)->last_argc = argc;
      // Without this, a second Call on the same object would append to the first one's arguments.
      Obj(o)->last_args.clear();
      for (uint32_t i = 0; i < argc; ++i) {
        Obj(o)->last_args.push_back(DescribeVar(argv[i]));
      }
      Raise(Obj(o), e);
      return Answer(Obj(o));
    },
    [](void* o, uint32_t argc, PP_Var*, PP_Var* e) {
      Obj(o)->calls++;
      Obj(o)->last_argc = argc;
      Raise(Obj(o), e);
      return Answer(Obj(o));
    },
    [](void* o) { Obj(o)->deallocations++; },
};

// A closure that counts its runs.
struct CountingClosure : vesk::SrpcClosure {
  int runs = 0;
};

// One request's record, closure and output buffers.
struct Request {
  vesk::SrpcChannel channel;
  vesk::RpcRecord rpc;
  CountingClosure closure;
  // A shorthand bound to this request's own closure, so tests can write request.runs.
  int& runs = closure.runs;
  // Neither 0 nor 1, the two answers a handler writes, so an untouched output can be told from an
  // answer.
  int32_t success = -1;
  int32_t property_count = -1;
  std::vector<char> value = std::vector<char>(kVarBufferSize, '\x5A');
  // Goes in as the capacity offered to the handler and comes out as the length written. A failed
  // request leaves the capacity in place, which the failure tests check. The exception size works
  // the same way.
  uint32_t value_bytes = kVarBufferSize;
  std::vector<char> exception = std::vector<char>(kVarBufferSize, '\x5A');
  uint32_t exception_bytes = kVarBufferSize;
  std::vector<char> properties = std::vector<char>(64, '\x5A');
  uint32_t properties_bytes = 64;

  // |rpc|, |closure| and |runs| all refer to members of this same object. A memberwise copy would
  // still refer to the original's members, so copying is ruled out.
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  Request() {
    // Both structs are cleared first and the pointers set afterwards; the other way round would
    // wipe them. No transport stands behind this channel, since the handlers are called directly.
    std::memset(&channel, 0, sizeof(channel));
    std::memset(&rpc, 0, sizeof(rpc));
    rpc.channel = &channel;
    // Starts as a value that no handler sets, so a check for SRPC_OK or SRPC_APP_ERROR passes only
    // if the handler wrote the result itself.
    rpc.result = vesk::SRPC_INTERNAL_ERROR;
    closure.rpc = &rpc;
    closure.Run = [](vesk::SrpcClosure* self) {
      // The downcast holds because this function is installed only in a CountingClosure.
      static_cast<CountingClosure*>(self)->runs++;
    };
  }
  // Meaningful only after a request that succeeded. After a failure the size is still the
  // capacity, and this would return the whole filler.
  std::string ValueBytes() const {
    return std::string(value.data(), value_bytes);
  }
  std::string ExceptionBytes() const {
    return std::string(exception.data(), exception_bytes);
  }
};

// Mutable copies of the byte strings for the handlers' char* parameters.
struct Bytes {
  explicit Bytes(const std::string& text) : data(text.begin(), text.end()) {
    // The extra byte keeps the vector from being empty, so ptr() can be used even for an empty
    // input. size() leaves it out: a 15-byte reference is stored in 16 bytes and reported as 15.
    data.push_back('\0');
  }
  char* ptr() { return data.data(); }
  uint32_t size() const { return static_cast<uint32_t>(data.size() - 1); }
  std::vector<char> data;
};

// Calls the Call handler with these inputs.
void DoCall(Request* request, const std::string& ref, const std::string& name,
            int32_t argc, const std::string& argv,
            const std::string& exception) {
  // These copies live until the handler has returned. That is long enough, because the handler
  // decodes, calls the class and encodes before it returns.
  Bytes r(ref), n(name), a(argv), e(exception);
  ObjectStubRpcServer::Call(&request->rpc, &request->closure, r.size(), r.ptr(),
                            n.size(), n.ptr(), argc, a.size(), a.ptr(),
                            e.size(), e.ptr(), &request->value_bytes,
                            request->value.data(), &request->exception_bytes,
                            request->exception.data());
}

// A module object the browser may name, with its ObjectRef bytes.
struct Target {
  TestObject object;
  PP_Var var;
  std::string ref;
  Target() {
    // The address of |object| becomes the |o| of the class functions, so |object| has to stay
    // where it is while the var is alive. The new var starts with one reference, which the
    // destructor gives back.
    var = Vars()->CreateObject(1, &kTestClass, &object);
    ref = RefBytes(static_cast<uint64_t>(var.value.as_id), ModuleProcessId());
  }
  // Runs before the members are destroyed, so a deallocation call that results from it still finds
  // |object| alive.
  ~Target() { Vars()->Release(var); }
  // Requires that the object is still live: the record found is dereferenced without a check, so
  // this must not be called once the last reference is gone.
  uint64_t ref_count() const {
    return FindLiveObjectRecord(static_cast<uint64_t>(var.value.as_id))
        ->ref_count;
  }
};

}  // namespace

// With |raise| unset the class leaves the exception slot alone, so the decoded var itself is
// encoded back and the bytes must match what was sent.
TEST_CASE("HasMethod answers the class's verdict and echoes the exception") {
  Target target;
  Request request;
  Bytes ref(target.ref), name(Str("paint")), exception(Str("as sent"));
  ObjectStubRpcServer::HasMethod(
      &request.rpc, &request.closure, ref.size(), ref.ptr(), name.size(),
      name.ptr(), exception.size(), exception.ptr(), &request.success,
      &request.exception_bytes, request.exception.data());
  // The closure belongs to the handler's request frame and runs as that frame is torn down, so the
  // count is already final when the handler returns.
  CHECK(request.runs == 1);
  CHECK(request.rpc.result == vesk::SRPC_OK);
  CHECK(request.success == 1);
  CHECK(request.ExceptionBytes() == Str("as sent"));
  CHECK(target.object.exception_seen == "as sent");
  // The handler takes its own reference on the target, making 2 for the length of the request.
  // Back at 1 means it was returned.
  CHECK(target.ref_count() == 1);
}

// The four handlers share one target, each with its own Request, so |calls| adds up over the
// blocks and must end at 4.
TEST_CASE("HasProperty, GetProperty, SetProperty and RemoveProperty") {
  Target target;
  // Makes every class function replace the exception, so the handler has to give back both the var
  // it decoded and the one the class put in its place.
  target.object.raise = true;
  target.object.result_text = "value";
  {
    Request request;
    Bytes ref(target.ref), name(Str("present")), exception(Undefined());
    ObjectStubRpcServer::HasProperty(
        &request.rpc, &request.closure, ref.size(), ref.ptr(), name.size(),
        name.ptr(), exception.size(), exception.ptr(), &request.success,
        &request.exception_bytes, request.exception.data());
    CHECK(request.rpc.result == vesk::SRPC_OK);
    CHECK(request.success == 1);
    CHECK(request.ExceptionBytes() == Str("raised"));
  }
  {
    Request request;
    // A string goes in here and a different string comes out, so two counted exception vars exist
    // during this request instead of one.
    Bytes ref(target.ref), name(Str("p")), exception(Str("in"));
    ObjectStubRpcServer::GetProperty(
        &request.rpc, &request.closure, ref.size(), ref.ptr(), name.size(),
        name.ptr(), exception.size(), exception.ptr(), &request.value_bytes,
        request.value.data(), &request.exception_bytes,
        request.exception.data());
    CHECK(request.rpc.result == vesk::SRPC_OK);
    CHECK(request.ValueBytes() == Str("value"));
    CHECK(request.ExceptionBytes() == Str("raised"));
  }
  {
    Request request;
    Bytes ref(target.ref), name(Str("p")), value(Str("v")),
        exception(Undefined());
    ObjectStubRpcServer::SetProperty(
        &request.rpc, &request.closure, ref.size(), ref.ptr(), name.size(),
        name.ptr(), value.size(), value.ptr(), exception.size(),
        exception.ptr(), &request.exception_bytes, request.exception.data());
    CHECK(request.rpc.result == vesk::SRPC_OK);
    CHECK(request.ExceptionBytes() == Str("raised"));
  }
  {
    Request request;
    Bytes ref(target.ref), name(Str("p")), exception(Undefined());
    ObjectStubRpcServer::RemoveProperty(
        &request.rpc, &request.closure, ref.size(), ref.ptr(), name.size(),
        name.ptr(), exception.size(), exception.ptr(), &request.exception_bytes,
        request.exception.data());
    CHECK(request.rpc.result == vesk::SRPC_OK);
    CHECK(request.runs == 1);
  }
  CHECK(target.object.calls == 4);
  // Every string decoded, raised and returned has been given back: the
  // leak checker of the sanitizer build sees none of them at exit.
  CHECK(target.ref_count() == 1);
}

TEST_CASE("Call decodes arguments and encodes the result") {
  Target target;
  Request request;
  // Elements simply follow one another with no separator. The number to decode comes from argc,
  // passed as 3 below.
  const std::string argv = Element(ppapi_wire::WireInt32Var(7)) + Str("two") +
                           Element(ppapi_wire::WireBoolVar(true));
  DoCall(&request, target.ref, Str("paint"), 3, argv, Undefined());
  CHECK(request.runs == 1);
  CHECK(request.rpc.result == vesk::SRPC_OK);
  CHECK(target.object.last_argc == 3);
  CHECK(target.object.last_args ==
        std::vector<std::string>{"7", "two", "true"});
  // No result text is scripted, so the answer is the call count, which is 1 after this first call.
  CHECK(request.ValueBytes() == Element(ppapi_wire::WireInt32Var(1)));
  CHECK(request.ExceptionBytes() == Undefined());
}

// The smallest valid array: 0 elements against 0 / 8 = 0 that the bytes could hold passes the
// count check. The handler still allocates one slot, so the class gets a non-null pointer with a
// count of 0.
TEST_CASE("Call with argc 0 and an empty argument array succeeds") {
  Target target;
  Request request;
  DoCall(&request, target.ref, Str("f"), 0, "", Undefined());
  CHECK(request.rpc.result == vesk::SRPC_OK);
  CHECK(target.object.last_argc == 0);
}

TEST_CASE("Construct decodes its arguments") {
  Target target;
  Request request;
  Bytes ref(target.ref), argv(Element(ppapi_wire::WireNullVar())),
      exception(Undefined());
  ObjectStubRpcServer::Construct(
      &request.rpc, &request.closure, ref.size(), ref.ptr(), 1, argv.size(),
      argv.ptr(), exception.size(), exception.ptr(), &request.value_bytes,
      request.value.data(), &request.exception_bytes, request.exception.data());
  CHECK(request.rpc.result == vesk::SRPC_OK);
  // The class's construct function records only the count, so the decoded null itself is not
  // compared here.
  CHECK(target.object.last_argc == 1);
}

// The text alone is 100 bytes and cannot fit in 64, whatever the element adds around it. The class
// has already run by then; encoding its value fails, the exception is not encoded at all, and the
// result stays SRPC_APP_ERROR.
TEST_CASE("a result larger than the offered capacity fails the request") {
  Target target;
  target.object.result_text = std::string(100, 'r');
  Request request;
  // Only the capacity announced to the handler shrinks. The buffer behind it keeps its full size.
  request.value_bytes = 64;
  DoCall(&request, target.ref, Str("f"), 0, "", Undefined());
  CHECK(request.runs == 1);
  CHECK(request.rpc.result == vesk::SRPC_APP_ERROR);
  CHECK(request.value_bytes == 64);
}

TEST_CASE("hostile Call requests fail without reaching the object") {
  Target target;
  Target finished;
  const std::string finished_ref = finished.ref;
  Vars()->Release(finished.var);  // deallocated; the browser still names it
  // The reference was given back on the line above. With an undefined var the destructor's Release
  // no longer names the finished object.
  finished.var = PP_MakeUndefined();
  const int64_t pid = ModuleProcessId();
  const uint64_t id = static_cast<uint64_t>(target.var.value.as_id);
  // The source of the truncated inputs, which are cut from it at 9, 10 and 12 bytes.
  const std::string kAbc = Str("abc");
  struct Case {
    const char* name;
    std::string ref;
    std::string method;
    int32_t argc;
    std::string argv;
    std::string exception;
  };
  // Each row spoils one part of an otherwise good request. The pid with bit 40 set equals the real
  // one in its low 32 bits, so it is caught only by comparing all 64. The row with a truncated
  // second argument has at least 18 bytes, and 18 / 8 = 2 passes the count check, so the decoder
  // must find the fault after it has read a good first string. Strings holding zero bytes are
  // built with an explicit length of 8.
  const Case kCases[] = {
      {"ref of 15 bytes", target.ref.substr(0, 15), Str("f"), 0, "",
       Undefined()},
      {"ref of 17 bytes", target.ref + "x", Str("f"), 0, "", Undefined()},
      {"empty ref", "", Str("f"), 0, "", Undefined()},
      {"another process", RefBytes(id, pid + 1), Str("f"), 0, "", Undefined()},
      {"pid with high bits", RefBytes(id, pid | (int64_t{1} << 40)), Str("f"),
       0, "", Undefined()},
      {"id naming nothing", RefBytes(0x1000, pid), Str("f"), 0, "",
       Undefined()},
      {"id inside a record", RefBytes(id + 8, pid), Str("f"), 0, "",
       Undefined()},
      {"deallocated object", finished_ref, Str("f"), 0, "", Undefined()},
      {"empty name", target.ref, "", 0, "", Undefined()},
      {"truncated name", target.ref, kAbc.substr(0, 12), 0, "", Undefined()},
      {"unknown name type", target.ref, std::string("\x07\0\0\0\0\0\0\0", 8), 0,
       "", Undefined()},
      {"empty exception", target.ref, Str("f"), 0, "", ""},
      {"truncated exception", target.ref, Str("f"), 0, "", kAbc.substr(0, 9)},
      {"negative argc", target.ref, Str("f"), -1, Undefined(), Undefined()},
      {"argc 2^31", target.ref, Str("f"), INT32_MIN, Undefined(), Undefined()},
      {"argc 2^32-1", target.ref, Str("f"), static_cast<int32_t>(0xFFFFFFFFu),
       Undefined(), Undefined()},
      {"argc larger than the bytes", target.ref, Str("f"), 0x7FFFFFFF,
       Undefined(), Undefined()},
      {"argc 2, one element", target.ref, Str("f"), 2, Undefined(),
       Undefined()},
      {"argc 2, second truncated", target.ref, Str("f"), 2,
       kAbc + kAbc.substr(0, 10), Undefined()},
      {"argc 3, last of unknown type", target.ref, Str("f"), 3,
       kAbc + kAbc + std::string("\x63\0\0\0\0\0\0\0", 8), Undefined()},
      {"argument object naming nothing", target.ref, Str("f"), 1,
       Element(ppapi_wire::WireObjectVar(0x2000, pid)), Undefined()},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // A new Request for each row, because run counts and sizes would otherwise carry over.
    Request request;
    DoCall(&request, c.ref, c.method, c.argc, c.argv, c.exception);
    CHECK(request.runs == 1);
    CHECK(request.rpc.result == vesk::SRPC_APP_ERROR);
    // Sizes are written only when an answer is encoded, so a refused request leaves the offered
    // capacities as they were.
    CHECK(request.value_bytes == kVarBufferSize);
    CHECK(request.exception_bytes == kVarBufferSize);
  }
  CHECK(target.object.calls == 0);
  CHECK(finished.object.calls == 0);
  // The one deallocation is the test's own Release above; the row naming this object caused no
  // second one.
  CHECK(finished.object.deallocations == 1);
  // Many rows fail after the target was taken, so this also shows that the early returns give that
  // reference back.
  CHECK(target.ref_count() == 1);
}

// Call has its own table above and Deallocate its own test below; the other seven handlers are
// covered here. The three references fail at different checks: the length, the process id, and the
// search for a live object.
TEST_CASE("hostile refs fail every handler") {
  Target target;
  const std::string kBadRefs[] = {
      target.ref.substr(0, 15),
      RefBytes(static_cast<uint64_t>(target.var.value.as_id),
               ModuleProcessId() + 1),
      RefBytes(0x40, ModuleProcessId())};
  for (const std::string& bad : kBadRefs) {
    // Everything except the reference is well formed, so the reference alone can make these
    // requests fail.
    Bytes ref(bad), name(Str("paint")), value(Undefined()),
        exception(Undefined()), argv(Undefined());
    Request requests[7];
    ObjectStubRpcServer::HasProperty(
        &requests[0].rpc, &requests[0].closure, ref.size(), ref.ptr(),
        name.size(), name.ptr(), exception.size(), exception.ptr(),
        &requests[0].success, &requests[0].exception_bytes,
        requests[0].exception.data());
    ObjectStubRpcServer::HasMethod(
        &requests[1].rpc, &requests[1].closure, ref.size(), ref.ptr(),
        name.size(), name.ptr(), exception.size(), exception.ptr(),
        &requests[1].success, &requests[1].exception_bytes,
        requests[1].exception.data());
    ObjectStubRpcServer::GetProperty(
        &requests[2].rpc, &requests[2].closure, ref.size(), ref.ptr(),
        name.size(), name.ptr(), exception.size(), exception.ptr(),
        &requests[2].value_bytes, requests[2].value.data(),
        &requests[2].exception_bytes, requests[2].exception.data());
    ObjectStubRpcServer::SetProperty(
        &requests[3].rpc, &requests[3].closure, ref.size(), ref.ptr(),
        name.size(), name.ptr(), value.size(), value.ptr(), exception.size(),
        exception.ptr(), &requests[3].exception_bytes,
        requests[3].exception.data());
    ObjectStubRpcServer::RemoveProperty(
        &requests[4].rpc, &requests[4].closure, ref.size(), ref.ptr(),
        name.size(), name.ptr(), exception.size(), exception.ptr(),
        &requests[4].exception_bytes, requests[4].exception.data());
    ObjectStubRpcServer::Construct(
        &requests[5].rpc, &requests[5].closure, ref.size(), ref.ptr(), 1,
        argv.size(), argv.ptr(), exception.size(), exception.ptr(),
        &requests[5].value_bytes, requests[5].value.data(),
        &requests[5].exception_bytes, requests[5].exception.data());
    // This handler zeroes its count and size before checking the reference, so those two outputs
    // change even on failure. The loop below therefore compares only what all seven have in
    // common.
    ObjectStubRpcServer::GetAllPropertyNames(
        &requests[6].rpc, &requests[6].closure, ref.size(), ref.ptr(),
        exception.size(), exception.ptr(), &requests[6].property_count,
        &requests[6].properties_bytes, requests[6].properties.data(),
        &requests[6].exception_bytes, requests[6].exception.data());
    for (int i = 0; i < 7; ++i) {
      CAPTURE(i);
      CHECK(requests[i].runs == 1);
      CHECK(requests[i].rpc.result == vesk::SRPC_APP_ERROR);
    }
  }
  CHECK(target.object.calls == 0);
}

// The target is checked and the exception decoded as in any other request, but the class is not
// asked, so |calls| stays 0 although the class has an enumerate function that would count.
TEST_CASE("GetAllPropertyNames answers no properties and the exception") {
  Target target;
  Request request;
  Bytes ref(target.ref), exception(Str("kept"));
  ObjectStubRpcServer::GetAllPropertyNames(
      &request.rpc, &request.closure, ref.size(), ref.ptr(), exception.size(),
      exception.ptr(), &request.property_count, &request.properties_bytes,
      request.properties.data(), &request.exception_bytes,
      request.exception.data());
  CHECK(request.runs == 1);
  CHECK(request.rpc.result == vesk::SRPC_OK);
  CHECK(request.property_count == 0);
  // Starts at 64, so 0 shows that the handler wrote it. No filler byte is announced as part of the
  // answer.
  CHECK(request.properties_bytes == 0);
  CHECK(request.ExceptionBytes() == Str("kept"));
  CHECK(target.object.calls == 0);
}

// The handler checks only the length and process id of the reference and then answers SRPC_OK. It
// neither looks the object up nor changes its count.
TEST_CASE("Deallocate succeeds and leaves the object usable") {
  Target target;
  Request request;
  Bytes ref(target.ref);
  ObjectStubRpcServer::Deallocate(&request.rpc, &request.closure, ref.size(),
                                  ref.ptr());
  CHECK(request.runs == 1);
  CHECK(request.rpc.result == vesk::SRPC_OK);
  CHECK(target.object.deallocations == 0);
  // A full Call on the same reference shows that the object is still live after the browser has
  // let go of it.
  Request call;
  DoCall(&call, target.ref, Str("f"), 0, "", Undefined());
  CHECK(call.rpc.result == vesk::SRPC_OK);

  Request bad;
  Bytes short_ref(target.ref.substr(0, 15));
  ObjectStubRpcServer::Deallocate(&bad.rpc, &bad.closure, short_ref.size(),
                                  short_ref.ptr());
  CHECK(bad.rpc.result == vesk::SRPC_APP_ERROR);
}

TEST_CASE("module objects passed as arguments keep balanced counts") {
  Target target;
  Target argument;
  // The browser learnt of the object the usual way: it was encoded for it,
  // which holds one reference for the browser.
  char buffer[24];
  uint32_t size = sizeof(buffer);
  REQUIRE(EncodeOneVar(argument.var, buffer, &size));
  const std::string argv(buffer, size);
  // One reference is the test's own and one was added by the encoding.
  CHECK(argument.ref_count() == 2);
  // Three rounds make a drift visible: one reference leaked per call would end at 5 instead of 2,
  // and one too many given back would end the object.
  for (int round = 0; round < 3; ++round) {
    Request request;
    // The same object is both the argument and the exception, so each call decodes it twice and
    // encodes it once. The count must still return to 2, so encoding an object the browser already
    // knows adds no lasting reference.
    DoCall(&request, target.ref, Str("f"), 1, argv, argv);
    CHECK(request.rpc.result == vesk::SRPC_OK);
    // The exception came back unchanged: the same object.
    CHECK(request.ExceptionBytes() == argv);
  }
  CHECK(argument.ref_count() == 2);
  CHECK(argument.object.deallocations == 0);
}

TEST_CASE("a module object returned to the browser stays alive for it") {
  Target target;
  // A class whose Call hands out a fresh module object with its reference.
  static TestObject child;
  // A static keeps its counts from an earlier run of this test in the same process. It is static
  // because the lambda below must reach it without a capture, and because the browser's reference
  // can keep the object alive after this function ends.
  child = TestObject();
  // Only the Call entry is filled, as Call is the only request this test sends to the factory.
  static const PPP_Class_Deprecated kFactoryClass = {
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [](void*, PP_Var, uint32_t, PP_Var*, PP_Var*) {
        return Vars()->CreateObject(1, &kTestClass, &child);
      },
      nullptr,
      nullptr};
  // The data pointer can be null because the factory's function ignores it.
  PP_Var factory = Vars()->CreateObject(1, &kFactoryClass, nullptr);
  Request request;
  DoCall(
      &request,
      RefBytes(static_cast<uint64_t>(factory.value.as_id), ModuleProcessId()),
      Str("make"), 0, "", Undefined());
  REQUIRE(request.rpc.result == vesk::SRPC_OK);
  WireVar returned;
  uint32_t size = 0;
  REQUIRE(ppapi_wire::DecodeWireVar(request.value.data(), request.value_bytes,
                                    &returned, &size));
  REQUIRE(returned.type == ppapi_wire::kWireObject);
  // The handler has already given back the reference it got from the class, so what keeps the
  // child alive here is the one the encoder holds for the browser.
  CHECK(child.deallocations == 0);
  // The browser can call the object it was given.
  Request call;
  // The reference is rebuilt from the decoded answer alone, as a browser would do it.
  DoCall(&call, RefBytes(returned.object.object_id, returned.object.pid),
         Str("f"), 0, "", Undefined());
  CHECK(call.rpc.result == vesk::SRPC_OK);
  CHECK(child.calls == 1);
  Vars()->Release(factory);
}

namespace {

// The module's method table served on its own thread over a socket pair,
// and the browser's client channel to it.
class ServedModule {
 public:
  ServedModule() {
    // A function-local static runs the initialization once per process, however many ServedModules
    // are made.
    static const bool srpc_started = vesk::VeskSrpcModuleInit();
    (void)srpc_started;
    std::memset(&browser_, 0, sizeof(browser_));
    int fds[2];
    // Sequenced packets keep message boundaries, which a stream socket would not. A failure here
    // throws before the thread exists, so nothing is left to join.
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
    module_fd_ = fds[0];
    browser_fd_ = fds[1];
    // The descriptor is stored before the thread starts, since the thread reads it. The server
    // starts before the client channel is opened, so anything the client asks while opening finds
    // it there.
    thread_ = std::thread([this] {
      vesk::RunServerLoop(module_fd_, ModuleHandlerTable(), nullptr);
    });
    // Stored for the test to check, not required here: a throw from the constructor would skip the
    // destructor and destroy a thread still joinable, which ends the process.
    connected_ = vesk::InitClientChannel(&browser_, browser_fd_);
  }
  ~ServedModule() {
    vesk::DestroyChannel(&browser_);
    close(browser_fd_);  // the module's loop sees the end and returns
    thread_.join();
    // Closed only after the join, because the server loop uses this descriptor until it returns.
    close(module_fd_);
  }
  bool connected() const { return connected_; }
  vesk::SrpcChannel* browser() { return &browser_; }

 private:
  int module_fd_ = -1;
  int browser_fd_ = -1;
  bool connected_ = false;
  std::thread thread_;
  vesk::SrpcChannel browser_;
};

}  // namespace

TEST_CASE("object requests reach the object through the module's table") {
  // Declared before the module so that it is destroyed after it: the serving thread is joined
  // before the object is released.
  Target target;
  ServedModule module;
  REQUIRE(module.connected());
  const std::string name = Str("paint");
  const std::string none = Undefined();
  std::vector<char> exception(kVarBufferSize);
  uint32_t exception_bytes = kVarBufferSize;
  int32_t success = 0;
  // The arguments after the signature follow its letters in order: each C is a length and a
  // pointer, each i a single integer, and after the second colon come pointers to the outputs. 16
  // is the size of an ObjectRef.
  CHECK(vesk::CallBySignature(
            module.browser(), "HasMethod:CCC:iC", 16u, target.ref.data(),
            static_cast<uint32_t>(name.size()), name.data(),
            static_cast<uint32_t>(none.size()), none.data(), &success,
            &exception_bytes, exception.data()) == vesk::SRPC_OK);
  CHECK(success == 1);
  CHECK(std::string(exception.data(), exception_bytes) == none);

  const std::string argv = Element(ppapi_wire::WireDoubleVar(0.5)) + Str("s");
  std::vector<char> value(kVarBufferSize);
  uint32_t value_bytes = kVarBufferSize;
  // The previous call left the length of its answer here, so the full capacity has to be offered
  // again before each call.
  exception_bytes = kVarBufferSize;
  CHECK(vesk::CallBySignature(
            module.browser(), "Call:CCiCC:CC", 16u, target.ref.data(),
            static_cast<uint32_t>(name.size()), name.data(), int32_t{2},
            static_cast<uint32_t>(argv.size()), argv.data(),
            static_cast<uint32_t>(none.size()), none.data(), &value_bytes,
            value.data(), &exception_bytes, exception.data()) == vesk::SRPC_OK);
  CHECK(target.object.last_args == std::vector<std::string>{"0.500000", "s"});
  // The HasMethod request above was the object's first call, so this one answers 2.
  CHECK(std::string(value.data(), value_bytes) ==
        Element(ppapi_wire::WireInt32Var(2)));

  // A short reference is refused with the application error.
  exception_bytes = kVarBufferSize;
  // The data is still the full, valid reference. Only the announced length of 15 is wrong, and
  // that must travel through the channel to be refused by the handler.
  CHECK(vesk::CallBySignature(
            module.browser(), "HasMethod:CCC:iC", 15u, target.ref.data(),
            static_cast<uint32_t>(name.size()), name.data(),
            static_cast<uint32_t>(none.size()), none.data(), &success,
            &exception_bytes, exception.data()) == vesk::SRPC_APP_ERROR);

  // Property enumeration answers nothing, and no unwritten bytes.
  int32_t property_count = -1;
  std::vector<char> properties(256, '\x5A');
  uint32_t properties_bytes = 256;
  exception_bytes = kVarBufferSize;
  CHECK(vesk::CallBySignature(
            module.browser(), "GetAllPropertyNames:CC:iCC", 16u,
            target.ref.data(), static_cast<uint32_t>(none.size()), none.data(),
            &property_count, &properties_bytes, properties.data(),
            &exception_bytes, exception.data()) == vesk::SRPC_OK);
  CHECK(property_count == 0);
  CHECK(properties_bytes == 0);
  // HasMethod and Call are the two that reached the class; the short reference and the enumeration
  // did not.
  CHECK(target.object.calls == 2);
}

}  // namespace ppapi_proxy

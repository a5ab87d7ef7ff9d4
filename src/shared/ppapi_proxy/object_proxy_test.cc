// Tests of browser-object proxies: the proxy table, recognition of the
// module's own objects, and the object RPCs a proxy sends, against a fake
// browser served by srpc over a real socket pair.
#include "src/shared/ppapi_proxy/object_proxy.h"

#include <doctest/doctest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ppapi/wire/var_wire.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"

namespace ppapi_proxy {
namespace {

// Drives proxies through the module's own var interface, so an operation passes from the var
// through the proxy class and ObjectProxy to an RPC, which a FakeBrowser thread answers. A test
// scripts the answer in the global browser state, makes the call, then reads from the same state
// what arrived. Constructing a FakeBrowser resets that state, so the scripting has to come after
// it. The tests of the table and of the module's own objects send nothing and pass a null channel,
// which ObjectProxy::New merely stores.
const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

// What the fake browser answers, and what it saw. The module thread waits
// for each answer, so the two threads never touch this at the same time.
struct BrowserState {
  vesk::VeskSrpcError result = vesk::SRPC_OK;
  int32_t success = 1;
  std::string value;      // encoded var answered as the value
  std::string exception;  // encoded var answered as the exception
  int requests = 0;
  std::string method;
  std::vector<std::string> arrays;  // the C inputs, in order
  std::vector<int32_t> ints;        // the i inputs, in order
};
// Global because the handlers in kBrowserMethods are lambdas without captures and have no object
// of their own to reach a test's script through.
BrowserState browser;

// Gives the exact wire bytes of one var, used both to script answers and to state what an input
// should look like. The encoding has to fit in 256 bytes.
std::string Element(const ppapi_wire::WireVar& var) {
  char buffer[256];
  uint32_t size = 0;
  REQUIRE(ppapi_wire::EncodeWireVar(var, buffer, sizeof(buffer), &size));
  return std::string(buffer, size);
}

// On entry the count is the caller's capacity, and on return it is the number of bytes written. An
// empty answer therefore sets it to 0.
void PutArray(vesk::SrpcArg* out, const std::string& bytes) {
  if (bytes.size() > out->value.count) return;  // left as offered
  std::memcpy(out->data, bytes.data(), bytes.size());
  out->value.count = static_cast<uint32_t>(bytes.size());
}

// Serves every object method: records the inputs, answers the script. The
// value output comes first when there are two arrays.
void ServeObjectMethod(const char* name, vesk::RpcRecord* rpc,
                       vesk::ArgVector inputs, vesk::ArgVector outputs,
                       vesk::SrpcClosure* done) {
  browser.requests++;
  browser.method = name;
  browser.arrays.clear();
  browser.ints.clear();
  // Argument vectors end with a null pointer. Arrays and integers are recorded apart, so an
  // integer such as argc does not shift the array indexes that the tests use.
  for (int i = 0; inputs[i] != nullptr; ++i) {
    if (inputs[i]->tag == 'C') {
      // Built from pointer and length, because encoded vars contain zero bytes.
      browser.arrays.emplace_back(static_cast<char*>(inputs[i]->data),
                                  inputs[i]->value.count);
    } else if (inputs[i]->tag == 'i') {
      browser.ints.push_back(inputs[i]->value.i);
    }
  }
  std::vector<vesk::SrpcArg*> arrays;
  for (int i = 0; outputs[i] != nullptr; ++i) {
    if (outputs[i]->tag == 'i') outputs[i]->value.i = browser.success;
    if (outputs[i]->tag == 'C') arrays.push_back(outputs[i]);
  }
  // Two arrays are the value and the exception (GetProperty, Call, Construct). A single one is the
  // exception, either beside the integer answer of HasProperty and HasMethod or alone for
  // SetProperty and RemoveProperty.
  if (arrays.size() == 2) {
    PutArray(arrays[0], browser.value);
    PutArray(arrays[1], browser.exception);
  } else if (arrays.size() == 1) {
    PutArray(arrays[0], browser.exception);
  }
  // The outputs are filled even when the scripted result is an error, which lets a test show that
  // the proxy ignores them. The result is stored before the closure runs.
  rpc->result = browser.result;
  done->Run(done);
}

#define SERVE(NAME)                                                 \
  [](vesk::RpcRecord* rpc, vesk::ArgVector in, vesk::ArgVector out, \
     vesk::SrpcClosure* done) { ServeObjectMethod(NAME, rpc, in, out, done); }

// Each signature reads name, inputs, outputs, with C for a byte array and i for a 32-bit integer.
// Call, for example, takes the ref, name, argc, arguments and exception, and returns a value and
// an exception. GetAllPropertyNames has no entry because the proxy sends nothing for it. The null
// entry ends the table.
const vesk::HandlerEntry kBrowserMethods[] = {
    {"HasProperty:CCC:iC", SERVE("HasProperty")},
    {"HasMethod:CCC:iC", SERVE("HasMethod")},
    {"GetProperty:CCC:CC", SERVE("GetProperty")},
    {"SetProperty:CCCC:C", SERVE("SetProperty")},
    {"RemoveProperty:CCC:C", SERVE("RemoveProperty")},
    {"Call:CCiCC:CC", SERVE("Call")},
    {"Construct:CiCC:CC", SERVE("Construct")},
    {nullptr, nullptr},
};

// A browser on the far end of a socket pair, serving on its own thread, and
// the module's client channel to it.
class FakeBrowser {
 public:
  FakeBrowser() {
    static const bool srpc_started = vesk::VeskSrpcModuleInit();
    (void)srpc_started;
    // Reset before the serving thread exists, so the two threads cannot both be touching it.
    browser = BrowserState();
    std::memset(&channel_, 0, sizeof(channel_));
    int fds[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
    module_fd_ = fds[0];
    browser_fd_ = fds[1];
    // Started before InitClientChannel, so that the far end is already being served while the
    // client channel is set up.
    thread_ = std::thread(
        [this] { vesk::RunServerLoop(browser_fd_, kBrowserMethods, nullptr); });
    // Kept for NewBrowserObject to check rather than required here. A REQUIRE that threw from this
    // constructor would destroy a joinable std::thread, which ends the whole program; once
    // construction is complete, the destructor can join it.
    connected_ = vesk::InitClientChannel(&channel_, module_fd_);
    browser.requests = 0;
  }
  // The order matters: the channel goes before its descriptor, and the browser's descriptor is
  // closed only after the join, because the serving thread uses it until its loop returns.
  ~FakeBrowser() {
    vesk::DestroyChannel(&channel_);
    close(module_fd_);  // the browser's loop sees the end and returns
    thread_.join();
    close(browser_fd_);
  }
  bool connected() const { return connected_; }
  vesk::SrpcChannel* channel() { return &channel_; }

 private:
  int module_fd_ = -1;
  int browser_fd_ = -1;
  bool connected_ = false;
  std::thread thread_;
  // Proxies keep a pointer to this channel and outlive the fake in the proxy table, so a var made
  // with one FakeBrowser must not be used after that fake is gone.
  vesk::SrpcChannel channel_;
};

// Browser object ids unique to each use, so that no test sees a proxy made
// on another test's (by then closed) channel.
uint64_t next_browser_id = 0x5000;

// A pid other than the module's own sends ObjectProxy::New to the proxy table instead of the
// lookup of own objects. The fresh id guarantees a new entry bound to this fake's channel.
PP_Var NewBrowserObject(FakeBrowser* fake, ObjectRef* ref_out = nullptr) {
  REQUIRE(fake->connected());
  ObjectRef ref = {next_browser_id++, ModuleProcessId() + 1};
  if (ref_out != nullptr) *ref_out = ref;
  return ObjectProxy::New(ref, fake->channel());
}

std::string RefBytes(const ObjectRef& ref) {
  char bytes[16];
  ppapi_wire::EncodeObjectRef(ref, bytes);
  return std::string(bytes, 16);
}

}  // namespace

// The table is keyed by pid and id together, so the second call finds the stored var and makes no
// new proxy. The pid offsets 5 and 6 keep these permanent entries apart from those of other tests,
// which use offset 1.
TEST_CASE("the same browser ObjectRef always yields the same var") {
  ObjectRef ref = {0x1234, ModuleProcessId() + 5};
  PP_Var first = ObjectProxy::New(ref, nullptr);
  PP_Var second = ObjectProxy::New(ref, nullptr);
  REQUIRE(first.type == PP_VARTYPE_OBJECT);
  CHECK(first.value.as_id == second.value.as_id);
  void* data = nullptr;
  // The object data handed back is the pointer given at creation, which for this class is the
  // ObjectProxy itself.
  REQUIRE(Vars()->IsInstanceOf(first, ProxyObjectClass(), &data));
  CHECK(static_cast<ObjectProxy*>(data)->object_ref().object_id == 0x1234);
  // Two refs that differ only in pid are two objects.
  ObjectRef other = {0x1234, ModuleProcessId() + 6};
  PP_Var third = ObjectProxy::New(other, nullptr);
  CHECK(third.value.as_id != first.value.as_id);
}

TEST_CASE("an ObjectRef of this process names the module's own objects only") {
  PP_Var own = Vars()->CreateObject(1, nullptr, nullptr);
  // For a module object the var's id doubles as the ObjectRef's object_id, so the way back needs
  // only a check that a live record exists.
  ObjectRef ref = {static_cast<uint64_t>(own.value.as_id), ModuleProcessId()};
  PP_Var found = ObjectProxy::New(ref, nullptr);
  CHECK(found.type == PP_VARTYPE_OBJECT);
  CHECK(found.value.as_id == own.value.as_id);
  void* data = nullptr;
  // The var found is the original object, not a proxy wrapped around it.
  CHECK_FALSE(Vars()->IsInstanceOf(found, ProxyObjectClass(), &data));
  // An id that names no record of this module, or a finished one, is not
  // turned into a var: it could be any address.
  ObjectRef stranger = {0xDEADBEE0, ModuleProcessId()};
  CHECK(ObjectProxy::New(stranger, nullptr).type == PP_VARTYPE_UNDEFINED);
  // Drops the only reference, so the same ObjectRef that resolved above now finds no live record.
  Vars()->Release(own);
  CHECK(ObjectProxy::New(ref, nullptr).type == PP_VARTYPE_UNDEFINED);
}

TEST_CASE("a proxy's record survives releases by holders of decoded vars") {
  ObjectRef ref = {0x9999, ModuleProcessId() + 1};
  PP_Var table_var = ObjectProxy::New(ref, nullptr);
  const std::string element =
      Element(ppapi_wire::WireObjectVar(ref.object_id, ref.pid));
  // Decoding adds a reference for the holder and Release takes it away, so the count goes from 1
  // to 2 and back in each round. If decoding added none, the first Release would finish a record
  // whose var the table still hands out.
  for (int round = 0; round < 3; ++round) {
    CAPTURE(round);
    PP_Var decoded = PP_MakeUndefined();
    REQUIRE(DecodeVars(nullptr, element.data(), 24, 1, &decoded));
    CHECK(decoded.value.as_id == table_var.value.as_id);
    Vars()->Release(decoded);  // what an adopting pp::Var does
    const ObjectVarRecord* record =
        FindLiveObjectRecord(static_cast<uint64_t>(table_var.value.as_id));
    REQUIRE(record != nullptr);
    CHECK(record->ref_count == 1);  // the table's own reference
  }
}

// Both queries share one RPC path in the proxy, so the second half checks that HasMethod picks its
// own method and that a success of 0 comes back as false.
TEST_CASE("HasProperty sends the ObjectRef, name and exception") {
  FakeBrowser fake;
  ObjectRef ref;
  PP_Var object = NewBrowserObject(&fake, &ref);
  browser.success = 1;
  browser.exception = Element(ppapi_wire::WireStringVar("oops", 4));
  PP_Var name = MakeStringVar(0, "width");
  PP_Var exception = PP_MakeUndefined();
  CHECK(Vars()->HasProperty(object, name, &exception));
  CHECK(browser.requests == 1);
  CHECK(browser.method == "HasProperty");
  REQUIRE(browser.arrays.size() == 3);
  // The inputs arrive in signature order: ref, name, then the caller's current exception.
  CHECK(browser.arrays[0] == RefBytes(ref));
  CHECK(browser.arrays[1] == Element(ppapi_wire::WireStringVar("width", 5)));
  CHECK(browser.arrays[2] == Element(ppapi_wire::WireUndefinedVar()));
  CHECK(ReadStringVar(exception) == "oops");
  // A decoded string exception belongs to the caller, who has to release it.
  Vars()->Release(exception);

  browser.success = 0;
  browser.exception = Element(ppapi_wire::WireUndefinedVar());
  exception = PP_MakeUndefined();
  CHECK_FALSE(Vars()->HasMethod(object, name, &exception));
  CHECK(browser.method == "HasMethod");
  Vars()->Release(name);
}

TEST_CASE("a null exception pointer ends every call but Call without an RPC") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  PP_Var name = PP_MakeInt32(1);
  CHECK_FALSE(Vars()->HasProperty(object, name, nullptr));
  CHECK_FALSE(Vars()->HasMethod(object, name, nullptr));
  CHECK(Vars()->GetProperty(object, name, nullptr).type ==
        PP_VARTYPE_UNDEFINED);
  Vars()->SetProperty(object, name, name, nullptr);
  Vars()->RemoveProperty(object, name, nullptr);
  CHECK(Vars()->Construct(object, 0, nullptr, nullptr).type ==
        PP_VARTYPE_UNDEFINED);
  // The return values alone would look the same after a failed RPC; the zero count shows that
  // nothing was sent.
  CHECK(browser.requests == 0);
}

TEST_CASE("Call with a null exception pointer sends an undefined exception") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  browser.value = Element(ppapi_wire::WireDoubleVar(4.5));
  // Scripted so that there is an exception to discard: with no slot to fill, the proxy returns
  // before decoding it.
  browser.exception = Element(ppapi_wire::WireStringVar("dropped", 7));
  PP_Var method = MakeStringVar(0, "f");
  PP_Var result = Vars()->Call(object, method, 0, nullptr, nullptr);
  CHECK(browser.requests == 1);
  // The four arrays are ref, method name, arguments and exception; argc travels separately as the
  // integer.
  REQUIRE(browser.arrays.size() == 4);
  CHECK(browser.arrays[2].empty());  // argc 0: an empty argument array
  CHECK(browser.arrays[3] == Element(ppapi_wire::WireUndefinedVar()));
  REQUIRE(browser.ints.size() == 1);
  CHECK(browser.ints[0] == 0);
  CHECK(result.type == PP_VARTYPE_DOUBLE);
  CHECK(result.value.as_double == 4.5);
  Vars()->Release(method);
}

TEST_CASE("Call and Construct send their arguments back to back") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  browser.value = Element(ppapi_wire::WireInt32Var(3));
  browser.exception = Element(ppapi_wire::WireUndefinedVar());
  PP_Var args[2] = {PP_MakeInt32(7), PP_MakeNull()};
  PP_Var exception = PP_MakeUndefined();
  PP_Var method = MakeStringVar(0, "g");
  CHECK(Vars()->Call(object, method, 2, args, &exception).value.as_int == 3);
  REQUIRE(browser.arrays.size() == 4);
  // The arguments share one array with nothing between their encodings, and argc tells the
  // receiver how many there are.
  CHECK(browser.arrays[2] == Element(ppapi_wire::WireInt32Var(7)) +
                                 Element(ppapi_wire::WireNullVar()));
  CHECK(browser.ints[0] == 2);
  // Construct with argc 0 places the call with an empty array, as Call does.
  CHECK(Vars()->Construct(object, 0, nullptr, &exception).value.as_int == 3);
  CHECK(browser.method == "Construct");
  // Construct has no method name, so its arguments are at index 1, where Call has them at index 2.
  REQUIRE(browser.arrays.size() == 3);
  CHECK(browser.arrays[1].empty());
  CHECK(browser.ints[0] == 0);
  Vars()->Release(method);
}

TEST_CASE("arguments beyond kVarBufferSize are not sent") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  // Two of these strings carry 80,000 bytes of text, more than the encoder accepts for one array,
  // so the proxy gives up before sending.
  PP_Var big = MakeStringVar(0, std::string(40000, 'b'));
  PP_Var args[2] = {big, big};
  PP_Var exception = PP_MakeUndefined();
  PP_Var method = MakeStringVar(0, "h");
  CHECK(Vars()->Call(object, method, 2, args, &exception).type ==
        PP_VARTYPE_UNDEFINED);
  CHECK(Vars()->Construct(object, 2, args, &exception).type ==
        PP_VARTYPE_UNDEFINED);
  // A null argv with a nonzero count cannot be encoded either, and ends the same way.
  CHECK(Vars()->Call(object, method, 2, nullptr, &exception).type ==
        PP_VARTYPE_UNDEFINED);
  CHECK(browser.requests == 0);
  Vars()->Release(method);
  Vars()->Release(big);
}

TEST_CASE("a failed RPC leaves the caller's exception as it was") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  browser.result = vesk::SRPC_APP_ERROR;
  browser.value = Element(ppapi_wire::WireInt32Var(1));
  browser.exception = Element(ppapi_wire::WireStringVar("no", 2));
  // A recognisable value: if the proxy decoded the exception of a failed call, the string "no"
  // would replace 41.
  PP_Var exception = PP_MakeInt32(41);
  PP_Var name = PP_MakeInt32(0);
  CHECK_FALSE(Vars()->HasProperty(object, name, &exception));
  CHECK(Vars()->GetProperty(object, name, &exception).type ==
        PP_VARTYPE_UNDEFINED);
  Vars()->SetProperty(object, name, name, &exception);
  // All three requests did reach the browser, so it is the error result that stops the decoding,
  // not a refusal to send.
  CHECK(browser.requests == 3);
  CHECK(exception.type == PP_VARTYPE_INT32);
  CHECK(exception.value.as_int == 41);
}

TEST_CASE("a value that does not decode gives undefined and no exception") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  // Eight bytes that the decoder rejects, used first as the value and then as the exception.
  const unsigned char kBad[] = {9, 0, 0, 0, 0, 0, 0, 0};
  browser.value = std::string(reinterpret_cast<const char*>(kBad), 8);
  browser.exception = Element(ppapi_wire::WireStringVar("x", 1));
  PP_Var exception = PP_MakeInt32(41);
  CHECK(Vars()->GetProperty(object, PP_MakeNull(), &exception).type ==
        PP_VARTYPE_UNDEFINED);
  // The exception here is well formed, but the proxy decodes it only after the value has decoded,
  // so 41 stays.
  CHECK(exception.value.as_int == 41);
  // An exception that does not decode is ignored; the value still counts.
  browser.value = Element(ppapi_wire::WireInt32Var(8));
  browser.exception = std::string(reinterpret_cast<const char*>(kBad), 8);
  CHECK(Vars()->GetProperty(object, PP_MakeNull(), &exception).value.as_int ==
        8);
  // The exception is decoded into a local var and copied out only on success, so the bad bytes
  // leave 41 in place.
  CHECK(exception.value.as_int == 41);
}

TEST_CASE(
    "a browser object returned by a call carries the caller's reference") {
  FakeBrowser fake;
  PP_Var object = NewBrowserObject(&fake);
  ObjectRef child_ref = {next_browser_id++, ModuleProcessId() + 1};
  browser.value =
      Element(ppapi_wire::WireObjectVar(child_ref.object_id, child_ref.pid));
  browser.exception = Element(ppapi_wire::WireUndefinedVar());
  PP_Var exception = PP_MakeUndefined();
  PP_Var child = Vars()->GetProperty(object, PP_MakeNull(), &exception);
  REQUIRE(child.type == PP_VARTYPE_OBJECT);
  // Looking the child up again takes no reference, so the count of 2 below is the table's own plus
  // the one that decoding gave the caller.
  PP_Var table_var = ObjectProxy::New(child_ref, fake.channel());
  CHECK(child.value.as_id == table_var.value.as_id);
  const ObjectVarRecord* record =
      FindLiveObjectRecord(static_cast<uint64_t>(child.value.as_id));
  REQUIRE(record != nullptr);
  CHECK(record->ref_count == 2);
  Vars()->Release(child);  // the adopting holder is done
  // Reading the record after the release is valid because the table's reference keeps it live.
  CHECK(record->ref_count == 1);
  // Still usable: the next operation reaches the browser.
  browser.success = 1;
  CHECK(Vars()->HasMethod(table_var, PP_MakeNull(), &exception));
  CHECK(browser.method == "HasMethod");
}

}  // namespace ppapi_proxy

// Tests of the window object as a module reaches it: the nine object
// methods over a socketpair, with ObjectRefs and vars the test encodes
// itself, well-formed or not.
#include "host/services/object_services.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/testing/fake_module_test_support.h"
#include "host/objects/script_value.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/browser_methods.h"

namespace vesk_host {
namespace {

using vesk::ObjectStubRpcClient;
using vesk::SRPC_APP_ERROR;
using vesk::SRPC_OK;

// Sends object requests through the client stubs to the host behind a FakeModule and checks the
// result code, the decoded answer and the recorded faults. References and vars are encoded by
// small helpers, so that a test can also pass a wrong process id, a cut reference or damaged
// bytes. The request helpers gather one reply into an Answer, and the tests read the ModuleState
// directly to set up the window and to tell script errors, which leave no fault, from malformed
// requests, which do.
std::string Ref(uint64_t id, int64_t pid) {
  char bytes[16];
  ppapi_wire::EncodeObjectRef(ObjectRef{id, pid}, bytes);
  return std::string(bytes, sizeof(bytes));
}

std::string WindowRef() { return Ref(kWindowObjectId, getpid()); }

// Encodes one value as the bytes of a single var. Encodings can be joined to form an argument
// array. A value that cannot be encoded ends the test here, so it is not mistaken for a host
// failure.
std::string Var(const ScriptValue& value) {
  std::string bytes;
  REQUIRE(AppendScriptValue(value, &bytes));
  return bytes;
}

std::string Str(const char* text) { return Var(ScriptValue::String(text)); }

// The encoded undefined var, the exception input of every request.
const std::string kUndefined("\0\0\0\0\0\0\0\0", 8);

// The outputs of one request that answers a value and an exception.
struct Answer {
  // Starts as a failure, so an Answer that no request has filled in cannot pass for a success.
  vesk::VeskSrpcError result = vesk::SRPC_INTERNAL_ERROR;
  ScriptValue value;
  ScriptValue exception;
};

ScriptValue DecodeOrFail(const std::vector<char>& bytes, uint32_t size) {
  ScriptValue value;
  std::string error;
  // Captured before the decoding fills it: doctest turns captured values into text only when an
  // assertion fails, so the message shows what the decoder wrote.
  CAPTURE(error);
  REQUIRE(DecodeScriptValue(bytes.data(), size, &value, &error));
  return value;
}

// Takes the reference as raw bytes and sends its real length, unlike the other helpers, which fix
// the window and 16 bytes. That lets the malformed-request test pass 15 or 17 bytes.
Answer GetProperty(FakeModule& module, const std::string& ref,
                   const std::string& name) {
  Answer answer;
  std::vector<char> value(65536), exception(65536);
  // Each size goes in as the capacity offered and comes back as the number of bytes written, so it
  // has to be set afresh for every request.
  uint32_t value_size = 65536, exception_size = 65536;
  answer.result = ObjectStubRpcClient::GetProperty(
      module.channel(), static_cast<uint32_t>(ref.size()), ref.data(),
      static_cast<uint32_t>(name.size()), name.data(),
      static_cast<uint32_t>(kUndefined.size()), kUndefined.data(), &value_size,
      value.data(), &exception_size, exception.data());
  // A failed request has no outputs to decode; value and exception then stay undefined and only
  // the result tells what happened.
  if (answer.result == SRPC_OK) {
    answer.value = DecodeOrFail(value, value_size);
    answer.exception = DecodeOrFail(exception, exception_size);
  }
  return answer;
}

// Sets a property on the window. The method answers an exception only, so the value of the
// returned Answer stays undefined.
Answer SetProperty(FakeModule& module, const std::string& name,
                   const ScriptValue& to) {
  Answer answer;
  std::string ref = WindowRef();
  std::string value = Var(to);
  std::vector<char> exception(65536);
  uint32_t exception_size = 65536;
  answer.result = ObjectStubRpcClient::SetProperty(
      module.channel(), 16, ref.data(), static_cast<uint32_t>(name.size()),
      name.data(), static_cast<uint32_t>(value.size()), value.data(),
      static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
      &exception_size, exception.data());
  if (answer.result == SRPC_OK) {
    answer.exception = DecodeOrFail(exception, exception_size);
  }
  return answer;
}

// argc travels apart from argv, and nothing here makes them agree, so a test can claim two
// arguments while encoding one.
Answer Call(FakeModule& module, const std::string& name, int32_t argc,
            const std::string& argv) {
  Answer answer;
  std::string ref = WindowRef();
  std::vector<char> value(65536), exception(65536);
  uint32_t value_size = 65536, exception_size = 65536;
  answer.result = ObjectStubRpcClient::Call(
      module.channel(), 16, ref.data(), static_cast<uint32_t>(name.size()),
      name.data(), argc, static_cast<uint32_t>(argv.size()), argv.data(),
      static_cast<uint32_t>(kUndefined.size()), kUndefined.data(), &value_size,
      value.data(), &exception_size, exception.data());
  if (answer.result == SRPC_OK) {
    answer.value = DecodeOrFail(value, value_size);
    answer.exception = DecodeOrFail(exception, exception_size);
  }
  return answer;
}

// Requires the request to succeed without an exception, so it suits well-formed requests only. The
// host writes 0 or 1; the initial -1 would show an output that was never written.
int32_t HasProperty(FakeModule& module, const std::string& name) {
  std::string ref = WindowRef();
  int32_t success = -1;
  std::vector<char> exception(65536);
  uint32_t exception_size = 65536;
  REQUIRE(ObjectStubRpcClient::HasProperty(
              module.channel(), 16, ref.data(),
              static_cast<uint32_t>(name.size()), name.data(),
              static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
              &success, &exception_size, exception.data()) == SRPC_OK);
  CHECK(DecodeOrFail(exception, exception_size).is_undefined());
  return success;
}

TEST_CASE("the window answers its properties") {
  FakeModule module;
  module.host().state().window().SetViewSize(320, 240);
  module.host().state().window().SetLocation("vesk://headless");

  Answer width = GetProperty(module, WindowRef(), Str("innerWidth"));
  REQUIRE(width.result == SRPC_OK);
  CHECK(width.value == ScriptValue::Int32(320));
  CHECK(width.exception.is_undefined());
  CHECK(GetProperty(module, WindowRef(), Str("innerHeight")).value ==
        ScriptValue::Int32(240));
  // location is an object whose href is the page's address.
  Answer location = GetProperty(module, WindowRef(), Str("location"));
  REQUIRE(location.value.type == ScriptValue::Type::kObject);
  // The answer is a reference rather than a copy of the object: the pair of id and host process id
  // is what a module sends back to reach it, as the href read below does.
  CHECK(location.value.object.object_id ==
        WindowObject::kLocationObjectId);
  CHECK(location.value.object.pid == getpid());
  std::string location_ref =
      Ref(WindowObject::kLocationObjectId, getpid());
  CHECK(GetProperty(module, location_ref, Str("href")).value ==
        ScriptValue::String("vesk://headless"));
  // Only the location's href is expected to have a value here; another name reads as undefined
  // instead of failing.
  CHECK(GetProperty(module, location_ref, Str("host")).value.is_undefined());
  // A missing property reads as undefined, as in script.
  Answer missing = GetProperty(module, WindowRef(), Str("nothing"));
  CHECK(missing.result == SRPC_OK);
  CHECK(missing.value.is_undefined());
  CHECK(missing.exception.is_undefined());

  CHECK(HasProperty(module, Str("location")) == 1);
  CHECK(HasProperty(module, Str("nothing")) == 0);
  // A name that is not a string is still a well-formed var, so the answer is a plain no. Setting a
  // property under such a name raises an exception instead.
  CHECK(HasProperty(module, Var(ScriptValue::Int32(1))) == 0);
  // Missing properties and odd names are ordinary script outcomes and must not count as module
  // faults.
  CHECK(module.host().state().faults().empty());
}

TEST_CASE("a module may add, change and remove its own window properties") {
  FakeModule module;
  Answer set = SetProperty(module, Str("status"), ScriptValue::String("ok"));
  REQUIRE(set.result == SRPC_OK);
  CHECK(set.exception.is_undefined());
  CHECK(GetProperty(module, WindowRef(), Str("status")).value ==
        ScriptValue::String("ok"));
  // Overwrites the string with a number: an added property is not tied to the type it was first
  // given.
  CHECK(SetProperty(module, Str("status"), ScriptValue::Double(2.5))
            .exception.is_undefined());
  CHECK(GetProperty(module, WindowRef(), Str("status")).value ==
        ScriptValue::Double(2.5));

  // The property list holds the built-in names and the added one.
  std::string ref = WindowRef();
  int32_t count = -1;
  std::vector<char> names(65536), exception(65536);
  uint32_t names_size = 65536, exception_size = 65536;
  REQUIRE(ObjectStubRpcClient::GetAllPropertyNames(
              module.channel(), 16, ref.data(),
              static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
              &count, &names_size, names.data(), &exception_size,
              exception.data()) == SRPC_OK);
  // Three built-in names plus "status". Setting it twice must leave one entry, or the count would
  // be 5.
  REQUIRE(count == 4);
  std::vector<ScriptValue> listed;
  std::string error;
  // The count passed in must match the encoded values exactly, so this also checks that the count
  // output and the names array agree.
  REQUIRE(DecodeScriptValues(names.data(), names_size, 4, &listed, &error));
  CHECK(listed.back() == ScriptValue::String("status"));

  std::vector<char> removed_exception(65536);
  uint32_t removed_size = 65536;
  std::string name = Str("status");
  REQUIRE(ObjectStubRpcClient::RemoveProperty(
              module.channel(), 16, ref.data(),
              static_cast<uint32_t>(name.size()), name.data(),
              static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
              &removed_size, removed_exception.data()) == SRPC_OK);
  CHECK(HasProperty(module, Str("status")) == 0);
  CHECK(module.host().state().faults().empty());
}

TEST_CASE("script errors on the window come back as exceptions") {
  FakeModule module;
  struct Case {
    const char* what;
    Answer answer;
  };
  // Two encodings back to back form the argument array, matching the argc of 2 passed with it
  // below. A mismatch would fail as a bad request before the call reached the window.
  const std::string two_args =
      Var(ScriptValue::Int32(1)) + Var(ScriptValue::String("x"));
  // The requests run while this array is being built, in the order written; the loop afterwards
  // only inspects their answers.
  Case cases[] = {
      {"read-only property",
       SetProperty(module, Str("innerWidth"), ScriptValue::Int32(5))},
      {"name that is not a string",
       SetProperty(module, Var(ScriptValue::Int32(7)), ScriptValue::Null())},
      {"value too long",
       SetProperty(module, Str("big"),
                   ScriptValue::String(std::string(5000, 'x')))},
      {"call of a name that is no function",
       Call(module, Str("alert"), 2, two_args)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.answer.result == SRPC_OK);
    CHECK(c.answer.exception.type == ScriptValue::Type::kString);
    // This tells something about the host only for the Call case, since SetProperty has no value
    // output to fill.
    CHECK(c.answer.value.is_undefined());
  }
  // Still 0, because this test never sets a view size and the attempt to write 5 was refused.
  CHECK(GetProperty(module, WindowRef(), Str("innerWidth")).value ==
        ScriptValue::Int32(0));
  CHECK(module.host().state().faults().empty());
}

TEST_CASE("the window holds a bounded number of added properties") {
  FakeModule module;
  // Every name is new, so each round uses up one place; repeating a name would only change a
  // property and never reach the limit.
  for (size_t i = 0; i < WindowObject::kMaxAddedProperties; ++i) {
    std::string name = Str(("p" + std::to_string(i)).c_str());
    REQUIRE(SetProperty(module, name, ScriptValue::Int32(1))
                .exception.is_undefined());
  }
  Answer over = SetProperty(module, Str("one-more"), ScriptValue::Int32(1));
  CHECK(over.result == SRPC_OK);
  // The limit is a script error, not a failed request.
  CHECK(over.exception.type == ScriptValue::Type::kString);
  // Changing an existing one still works.
  CHECK(SetProperty(module, Str("p0"), ScriptValue::Int32(2))
            .exception.is_undefined());
}

TEST_CASE("unknown objects and malformed requests fail and are recorded") {
  FakeModule module;
  struct Case {
    const char* what;
    std::string ref;
    std::string name;
  };
  // The explicit lengths are needed because these strings contain zero bytes, at which a plain C
  // string would end.
  std::string bad_type("\x07\0\0\0\0\0\0\0", 8);
  std::string short_string("\x05\0\0\0\x09\0\0\0abc\0\0\0\0\0", 16);
  std::string padded_bool("\x02\0\0\0\x01\x01\0\0", 8);
  // The first four cases fail on the reference, before the name is looked at; the other five carry
  // a valid window reference and fail while the name is decoded.
  const Case kCases[] = {
      {"15-byte reference", WindowRef().substr(0, 15), Str("location")},
      {"17-byte reference", WindowRef() + "x", Str("location")},
      {"another object id", Ref(3, getpid()), Str("location")},
      {"another process", Ref(kWindowObjectId, getpid() + 1), Str("location")},
      {"unknown var type", WindowRef(), bad_type},
      {"string past its end", WindowRef(), short_string},
      {"bool with a dirty byte", WindowRef(), padded_bool},
      {"trailing bytes", WindowRef(), Str("location") + kUndefined},
      {"no bytes", WindowRef(), std::string()},
  };
  size_t faults = 0;
  for (const Case& c : kCases) {
    CAPTURE(c.what);
    Answer answer = GetProperty(module, c.ref, c.name);
    CHECK(answer.result == SRPC_APP_ERROR);
    // Each bad request must add exactly one fault, as the handler stops at its first failed check.
    // The list keeps only the first kMaxRecordedFaults entries, so the table has to stay within
    // that number.
    CHECK(module.host().state().faults().size() == ++faults);
  }
  // Arguments that do not match their count.
  const std::string one = Var(ScriptValue::Int32(1));
  // One encoded value is sent with three wrong counts: 2 runs out of bytes, -1 is refused before
  // decoding, and 0 leaves bytes over.
  CHECK(Call(module, Str("f"), 2, one).result == SRPC_APP_ERROR);
  CHECK(Call(module, Str("f"), -1, one).result == SRPC_APP_ERROR);
  CHECK(Call(module, Str("f"), 0, one).result == SRPC_APP_ERROR);
  // The window still answers afterwards.
  CHECK(GetProperty(module, WindowRef(), Str("location")).result == SRPC_OK);
}

TEST_CASE("construct and deallocate on the window") {
  FakeModule module;
  std::string ref = WindowRef();
  std::vector<char> value(65536), exception(65536);
  uint32_t value_size = 65536, exception_size = 65536;
  // Zero arguments in zero bytes is a valid array, so the request reaches the window, which
  // answers SRPC_OK with a string exception and no value.
  REQUIRE(ObjectStubRpcClient::Construct(
              module.channel(), 16, ref.data(), 0, 0, "",
              static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
              &value_size, value.data(), &exception_size,
              exception.data()) == SRPC_OK);
  CHECK(DecodeOrFail(value, value_size).is_undefined());
  CHECK(DecodeOrFail(exception, exception_size).type ==
        ScriptValue::Type::kString);
  CHECK(ObjectStubRpcClient::Deallocate(module.channel(), 16, ref.data()) ==
        SRPC_OK);
  // The window outlives a deallocation request.
  CHECK(GetProperty(module, ref, Str("location")).result == SRPC_OK);
  // An id the host never handed out fails the target check, so deallocation is not silently
  // accepted for arbitrary objects.
  std::string other = Ref(9, getpid());
  CHECK(ObjectStubRpcClient::Deallocate(module.channel(), 16, other.data()) ==
        SRPC_APP_ERROR);
}

TEST_CASE("an answer that does not fit the offered capacity fails") {
  FakeModule module;
  // 4000 characters are accepted, while the 5000 in the script error test are too many, so the
  // value is really stored before it is read back.
  REQUIRE(SetProperty(module, Str("long"),
                      ScriptValue::String(std::string(4000, 'y')))
              .exception.is_undefined());
  std::string ref = WindowRef();
  std::string name = Str("long");
  std::vector<char> value(64), exception(64);
  // The undefined exception would fit in 64 bytes but the string does not. Encoding the value
  // fails, and the handler returns without reporting success rather than cutting the string short.
  uint32_t value_size = 64, exception_size = 64;
  CHECK(ObjectStubRpcClient::GetProperty(
            module.channel(), 16, ref.data(),
            static_cast<uint32_t>(name.size()), name.data(),
            static_cast<uint32_t>(kUndefined.size()), kUndefined.data(),
            &value_size, value.data(), &exception_size,
            exception.data()) == SRPC_APP_ERROR);
}

}  // namespace
}  // namespace vesk_host

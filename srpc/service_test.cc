// Tests of services: signature parsing, building from handlers and from
// text, lookups, the debug switch and the service printout.
#include <doctest/doctest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "srpc/srpc_debug.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"
#include "srpc/test_support.h"

namespace vesk {
namespace {

// Serves as a recognisable address in the handler tables; these tests compare it but do not call
// it.
void NoOp(RpcRecord*, ArgVector, ArgVector, SrpcClosure* done) {
  done->Run(done);
}

// The |rest| column pins down where parsing stops. The last two cases show that ParseSignature
// accepts text after the third part and leaves judging it to the caller.
TEST_CASE("signatures split into name, inputs and outputs") {
  struct Case {
    const char *text, *name, *in, *out, *rest;
  };
  const Case kCases[] = {
      {"service_discovery::C", "service_discovery", "", "C", ""},
      {"PPP_InitializeModule:iihs:ii", "PPP_InitializeModule", "iihs", "ii",
       ""},
      {"PPP_ShutdownModule::", "PPP_ShutdownModule", "", "", ""},
      {"a:i:i\nb::C\n", "a", "i", "i", "\nb::C\n"},
      {"x:y:z:w", "x", "y", "z", ":w"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    MethodDesc method = {};
    const char* rest = ParseSignature(c.text, &method);
    REQUIRE(rest != nullptr);
    CHECK(std::string(method.name) == c.name);
    CHECK(std::string(method.input_types) == c.in);
    CHECK(std::string(method.output_types) == c.out);
    CHECK(std::string(rest) == c.rest);
    // ParseSignature hands over three separate malloc()ed strings, and no service exists here to
    // free them.
    std::free(method.name);
    std::free(method.input_types);
    std::free(method.output_types);
  }
  // Each of these lacks a colon where one must end the name or the inputs, either because the text
  // runs out or because a newline comes first.
  for (const char* bad : {"a:i", "a", "", "a\n:i:i", "a:i\n:i"}) {
    CAPTURE(bad);
    MethodDesc method = {};
    CHECK(ParseSignature(bad, &method) == nullptr);
    // The entry started zeroed, so a null name shows that a failed parse did not write it.
    CHECK(method.name == nullptr);
  }
}

// The table has only its end marker, so the one method comes from the build itself.
TEST_CASE("a service from an empty table holds only discovery") {
  const HandlerEntry table[] = {{nullptr, nullptr}};
  SrpcService service = {};
  REQUIRE(BuildServiceFromHandlers(&service, table));
  CHECK(service.method_count == 1);
  CHECK(std::string(service.service_text) == "service_discovery::C\n");
  // "service_discovery::C\n" is 21 characters, and the handler build counts the NUL too.
  CHECK(service.service_text_length == 22);
  CHECK(!!MethodHandler(&service, 0));
  CHECK(!MethodHandler(&service, 1));
  CHECK(FindMethodBySignature(&service, "service_discovery::C") == 0);
  DestroyService(&service);
}

// With two table entries the numbers are 0 for discovery, 1 for the first entry and 2 for the
// second, which makes 3 the first number out of range.
TEST_CASE("a service from handlers numbers the table after discovery") {
  const HandlerEntry table[] = {{"PPP_ShutdownModule::", NoOp},
                                {"PPP_GetInterface:s:i", NoOp},
                                {nullptr, nullptr}};
  SrpcService service = {};
  REQUIRE(BuildServiceFromHandlers(&service, table));
  CHECK(MethodCount(&service) == 3);
  CHECK(std::string(service.service_text) ==
        "service_discovery::C\nPPP_ShutdownModule::\nPPP_GetInterface:s:i\n");
  CHECK(service.service_text_length == std::strlen(service.service_text) + 1);
  const char *name, *in, *out;
  REQUIRE(MethodNameAndTypes(&service, 2, &name, &in, &out));
  CHECK(std::string(name) == "PPP_GetInterface");
  CHECK(std::string(in) == "s");
  CHECK(std::string(out) == "i");
  CHECK_FALSE(MethodNameAndTypes(&service, 3, &name, &in, &out));
  // Compared outside the macro, so that CHECK receives a plain bool rather than a function
  // pointer.
  const bool same_handler = MethodHandler(&service, 1) == NoOp;
  CHECK(same_handler);
  CHECK(FindMethodBySignature(&service, "PPP_ShutdownModule::") == 1);
  CHECK(FindMethodBySignature(&service, "PPP_ShutdownModule::i") == -1);
  DestroyService(&service);
}

// The wrong cases each break one part: letters moved from outputs to inputs, outputs missing or
// doubled, a name one character short or long, and a trailing newline.
TEST_CASE("signatures are found only when all three parts match") {
  SrpcService service = {};
  REQUIRE(BuildServiceFromText(&service,
                               "PPB_GetInterface:s:i\nPPB_Core_GetTime::d\n"));
  struct Case {
    const char* signature;
    int32_t expected;
  };
  const Case kCases[] = {
      {"PPB_Core_GetTime::d", 1},
      {"PPB_Core_GetTime:d:", -1},
      {"PPB_Core_GetTime::", -1},
      {"PPB_Core_GetTime::dd", -1},
      {"PPB_Core_GetTim::d", -1},
      {"PPB_Core_GetTimes::d", -1},
      {"PPB_GetInterface:s:i", 0},
      {"PPB_GetInterface:s:i\n", -1},
      {"", -1},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.signature);
    CHECK(FindMethodBySignature(&service, c.signature) == c.expected);
  }
  // A null service acts like one without methods in all three lookups.
  CHECK(FindMethodBySignature(nullptr, "PPB_Core_GetTime::d") == -1);
  CHECK(MethodCount(nullptr) == 0);
  CHECK(!MethodHandler(nullptr, 0));
  DestroyService(&service);

  // An empty text builds a valid service with no methods, so it still has to be destroyed.
  SrpcService empty = {};
  REQUIRE(BuildServiceFromText(&empty, ""));
  CHECK(MethodCount(&empty) == 0);
  CHECK(FindMethodBySignature(&empty, "a::") == -1);
  DestroyService(&empty);
}

// The failing cases are a missing final newline, a missing part, a fourth part and an empty line,
// which has no colon to end its name. In "a:i:i\n\n" the first line parses and must be released
// when the second fails.
TEST_CASE("service texts must be complete lines of signatures") {
  struct Case {
    const char* text;
    bool ok;
    uint32_t methods;
  };
  const Case kCases[] = {
      {"a:i:i\nb::C\n", true, 2}, {"a:i:i\nb::C", false, 0},
      {"a:i\n", false, 0},        {"a:i:i:x\n", false, 0},
      {"\n", false, 0},           {"a:i:i\n\n", false, 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    SrpcService service = {};
    CHECK(BuildServiceFromText(&service, c.text) == c.ok);
    // A failed build leaves the service zeroed, so only the successful ones have something to
    // check and destroy.
    if (c.ok) {
      CHECK(service.method_count == c.methods);
      // Built from a text, the length leaves out the NUL, unlike the handler build.
      CHECK(service.service_text_length == std::strlen(c.text));
      CHECK(!MethodHandler(&service, 0));
      DestroyService(&service);
    }
  }
}

// Compares the exact layout, including padding: an empty input column still fills its 10
// characters, and so does the last column.
TEST_CASE("the service printout lists every method") {
  SrpcService service = {};
  REQUIRE(BuildServiceFromText(&service, "a:i:i\nlonger_name::C\n"));
  // Must start before the first print and finish after the second, so that both printouts end up
  // in one text.
  testing::DebugCapture capture;
  PrintService(&service);
  PrintService(nullptr);
  std::string text = capture.Finish();
  CHECK(text ==
        "RPC Name                 Input args Output args\n"
        "  0 a                    i          i         \n"
        "  1 longer_name                     C         \n"
        "NULL service\n");
  DestroyService(&service);
}

// Being set is what counts, not the value: an empty string and "0" both switch it on.
TEST_CASE("the debug switch is on for any value of the variable") {
  // The variable may be set in the environment the tests were started from, so it is cleared
  // before the off state is checked.
  unsetenv("VESK_SRPC_DEBUG");
  CHECK_FALSE(SrpcDebugFromEnvironment());
  setenv("VESK_SRPC_DEBUG", "", 1);
  CHECK(SrpcDebugFromEnvironment());
  setenv("VESK_SRPC_DEBUG", "0", 1);
  CHECK(SrpcDebugFromEnvironment());
  // The environment is shared by the whole process, so the variable is removed again before other
  // tests run.
  unsetenv("VESK_SRPC_DEBUG");

  unsetenv("VESK_SRPC_STANDALONE");
  CHECK_FALSE(SrpcStandaloneRequested());
  setenv("VESK_SRPC_STANDALONE", "", 1);
  CHECK(SrpcStandaloneRequested());
  unsetenv("VESK_SRPC_STANDALONE");
}

}  // namespace
}  // namespace vesk

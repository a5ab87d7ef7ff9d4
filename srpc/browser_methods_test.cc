// The client routines of the browser methods: every one of them reaches a
// recording peer under its own signature from kBrowserMethodSignatures,
// with its arguments in order.
#include "srpc/browser_methods.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "srpc/srpc.h"
#include "srpc/test_support.h"

namespace vesk {
namespace {

using testing::SocketPair;

// What the recording peer saw, and the descriptor it hands out for 'h'
// results.
struct Recording {
  // Filled in order of arrival by the server thread. Record appends before it completes the call,
  // so a request is already here when the client routine that caused it returns.
  std::vector<std::string> requests;
  // Stays -1 until RecordingBrowser stores the read end of its pipe here. The descriptor remains
  // the fixture's to close.
  int handle_result = -1;
};

// "signature|input input ...", inputs printed by their letter.
std::string Describe(const char* signature, ArgVector in) {
  // The bar comes even when there are no inputs, so such a request reads "signature|" and matches
  // a case whose inputs text is empty.
  std::string text = signature;
  text += '|';
  // The vector has no length of its own; a null pointer marks its end.
  for (int i = 0; in[i] != nullptr; ++i) {
    if (i > 0) text += ' ';
    const SrpcArg* arg = in[i];
    char number[64];
    // The tag says which member of the value union is valid, so each branch reads only its own.
    // The delimiters keep types apart: the int 2 prints as 2, a byte array holding the same digit
    // as [2], a string as '2'.
    switch (arg->tag) {
      case kArgInt:
        std::snprintf(number, sizeof(number), "%d", arg->value.i);
        text += number;
        break;
      case kArgLong:
        // 64-bit integers have different underlying types on different platforms, so the cast
        // makes the argument agree with %lld.
        std::snprintf(number, sizeof(number), "%lld",
                      static_cast<long long>(arg->value.l));
        text += number;
        break;
      case kArgDouble:
        // %g keeps six significant digits and drops trailing zeros, so a test value must be short
        // to survive intact: 2.25 prints as 2.25.
        std::snprintf(number, sizeof(number), "%g", arg->value.d);
        text += number;
        break;
      case kArgCharArray:
        text += '[';
        // Byte arrays carry a count and need no terminator, so the length is passed explicitly. A
        // count of 4 with "size" gives [size], and a count of 0 gives [].
        text.append(static_cast<const char*>(arg->data), arg->value.count);
        text += ']';
        break;
      case kArgString:
        text += '\'';
        // Strings have no count here and are read up to their terminating null.
        text += static_cast<const char*>(arg->data);
        text += '\'';
        break;
      default:
        // A tag without a branch above, such as a handle, still leaves a mark, so an unexpected
        // input shows up in the comparison and does not vanish from it.
        text += '?';
        break;
    }
  }
  return text;
}

// Serves every browser method: records the request and answers with plain
// results (ints 7, longs 8, doubles 0.5, byte arrays "out" as far as they
// fit, handles a pipe's read end).
void Record(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  // The same Recording that RecordingBrowser passes to RunServerLoop as its last argument.
  Recording* recording =
      static_cast<Recording*>(rpc->channel->server_instance_data);
  // Number 0 is service discovery, so the table's methods start at 1: request number 1 belongs to
  // table entry 0. A handler list with anything placed ahead of the table would break this
  // subtraction.
  recording->requests.push_back(
      Describe(kBrowserMethodSignatures[rpc->rpc_number - 1], in));
  for (int i = 0; out[i] != nullptr; ++i) {
    SrpcArg* arg = out[i];
    switch (arg->tag) {
      case kArgInt:
        arg->value.i = 7;
        break;
      case kArgLong:
        arg->value.l = 8;
        break;
      case kArgDouble:
        arg->value.d = 0.5;
        break;
      case kArgCharArray:
        // On entry the count is the room the caller offered, on exit the bytes written. Room for
        // 16 becomes 3 and yields "out"; room for 2 stays 2 and yields "ou", so the copy never
        // passes the buffer's end.
        if (arg->value.count > 3) arg->value.count = 3;
        std::memcpy(arg->data, "out", arg->value.count);
        break;
      case kArgHandle:
        arg->value.h = recording->handle_result;
        break;
      default:
        break;
    }
  }
  // The result and all outputs must be in place before the closure runs, because running it
  // completes the call.
  rpc->result = SRPC_OK;
  done->Run(done);
}

// The browser's discovery answer: discovery itself as method 0, then every
// signature of the table, one a line, numbered as the server numbers them.
std::string BrowserServiceText() {
  // This line takes number 0, which pushes table entry 0 to number 1. Record's subtraction relies
  // on the same numbering.
  std::string text = "service_discovery::C\n";
  for (const char* signature : kBrowserMethodSignatures) {
    text += signature;
    text += '\n';
  }
  return text;
}

// A client channel to a peer that serves all 60 methods with Record.
class RecordingBrowser {
 public:
  RecordingBrowser() {
    read_end_ = testing::MakePipe(&write_end_);
    // Must be set before the server thread starts, since Record reads it on that thread.
    recording_.handle_result = read_end_;
    for (const char* signature : kBrowserMethodSignatures) {
      // One handler serves every signature; Record tells the methods apart by the request's
      // number, so the entries must be in table order.
      handlers_.push_back({signature, Record});
    }
    // The null pair ends the list, as RunServerLoop is given no length.
    handlers_.push_back({nullptr, nullptr});
    // Started only once recording_ and handlers_ are complete. The thread keeps the pointer from
    // handlers_.data(), so nothing may be added to the vector afterwards: a reallocation would
    // leave that pointer dangling.
    server_ = std::thread(
        [this] { RunServerLoop(pair_.b(), handlers_.data(), &recording_); });
    std::memset(&channel_, 0, sizeof(channel_));
    channel_.message_channel = MessageChannelNew(pair_.a());
    // The method list comes from local text, not from a discovery request to the peer, so the
    // numbers the client sends rest on BrowserServiceText matching the order of handlers_. The
    // outcome is kept for the tests to check through ok().
    ok_ = SetClientServiceFromText(&channel_, BrowserServiceText().c_str());
  }
  // The order matters. The join would wait forever if the client's end were still open, and the
  // pipe is closed only after the join because the server thread may hand out its read end until
  // then. A thread still joinable at destruction would terminate the program.
  ~RecordingBrowser() {
    DestroyChannel(&channel_);
    pair_.CloseA();  // the server loop ends at end of stream
    server_.join();
    close(read_end_);
    close(write_end_);
  }

  bool ok() const { return ok_; }
  SrpcChannel* channel() { return &channel_; }
  // There is no lock, so read or clear the list only between calls, when the server thread is
  // waiting for the next request.
  std::vector<std::string>& requests() { return recording_.requests; }

 private:
  SocketPair pair_;
  Recording recording_;
  std::vector<HandlerEntry> handlers_;
  // Left empty by the member initialisers and assigned in the constructor body, after the data the
  // thread uses has been filled in.
  std::thread server_;
  SrpcChannel channel_;
  bool ok_ = false;
  int read_end_ = -1;
  int write_end_ = -1;
};

TEST_CASE("the 60 browser signatures are distinct") {
  // A set drops duplicates, so two equal entries would leave it one short of the method count.
  std::set<std::string> signatures(std::begin(kBrowserMethodSignatures),
                                   std::end(kBrowserMethodSignatures));
  CHECK(signatures.size() == kBrowserMethodCount);
}

// Each case names a method, calls its client routine and states the inputs the peer should see.
// Within a case no two inputs print alike, so arguments sent in the wrong order change the
// recorded text.
TEST_CASE("every client routine sends its table signature and arguments") {
  using P = PpbRpcClient;
  using O = ObjectStubRpcClient;
  // Output buffers; their contents are not examined here.
  int32_t i1 = 0, i2 = 0, i3 = 0;
  int64_t l1 = 0, l2 = 0;
  double d1 = 0;
  char b1[16], b2[16];
  uint32_t n1 = 0, n2 = 0;
  // The counts go in as capacity and come back as length, so they need resetting before each call
  // that uses them: after one answer of "out" n1 is 3, and the next call would offer only 3 bytes.
  // Both buffers have the same size, so one sizeof serves for both.
  auto caps = [&] { n1 = n2 = sizeof(b1); };
  struct Case {
    const char* name;  // the method name the index must belong to
    BrowserMethod method;
    // The lambdas capture the output variables above by reference, so a case can only be run while
    // this test's locals are alive. Sharing them is fine because the calls run one after another.
    std::function<VeskSrpcError(SrpcChannel*)> call;
    // The expected text after the bar, in the format Describe produces.
    const char* inputs;
  };
  const Case kCases[] = {
      {"PPB_GetInterface", kBrowserGetInterface,
       [&](SrpcChannel* c) { return P::PPB_GetInterface(c, "PPB_X;1", &i1); },
       "'PPB_X;1'"},
      {"PPB_Core_AddRefResource", kBrowserCoreAddRefResource,
       [&](SrpcChannel* c) { return P::PPB_Core_AddRefResource(c, 11); }, "11"},
      {"PPB_Core_ReleaseResource", kBrowserCoreReleaseResource,
       [&](SrpcChannel* c) { return P::PPB_Core_ReleaseResource(c, 12); },
       "12"},
      {"ReleaseResourceMultipleTimes", kBrowserReleaseResourceMultipleTimes,
       [&](SrpcChannel* c) {
         return P::ReleaseResourceMultipleTimes(c, 13, 3);
       },
       "13 3"},
      {"PPB_Core_GetTime", kBrowserCoreGetTime,
       [&](SrpcChannel* c) { return P::PPB_Core_GetTime(c, &d1); }, ""},
      {"PPB_Core_CallOnMainThread", kBrowserCoreCallOnMainThread,
       [&](SrpcChannel* c) { return P::PPB_Core_CallOnMainThread(c, 5, 6, 7); },
       "5 6 7"},
      {"PPB_Graphics2D_Create", kBrowserGraphics2DCreate,
       [&](SrpcChannel* c) {
         // The count 4 and the pointer travel as one byte array, so the expected text has [size]
         // and no separate 4. The final 1 is an input of its own.
         return P::PPB_Graphics2D_Create(c, 21, 4, "size", 1, &i1);
       },
       "21 [size] 1"},
      {"PPB_Graphics2D_IsGraphics2D", kBrowserGraphics2DIsGraphics2D,
       [&](SrpcChannel* c) {
         return P::PPB_Graphics2D_IsGraphics2D(c, 22, &i1);
       },
       "22"},
      {"PPB_Graphics2D_Describe", kBrowserGraphics2DDescribe,
       [&](SrpcChannel* c) {
         caps();
         return P::PPB_Graphics2D_Describe(c, 23, &n1, b1, &i1, &i2);
       },
       "23"},
      {"PPB_Graphics2D_PaintImageData", kBrowserGraphics2DPaintImageData,
       [&](SrpcChannel* c) {
         // The two arrays have different lengths, 2 and 3, so a count paired with the wrong
         // pointer would change the recorded text.
         return P::PPB_Graphics2D_PaintImageData(c, 24, 25, 2, "tl", 3, "src");
       },
       "24 25 [tl] [src]"},
      {"PPB_Graphics2D_Scroll", kBrowserGraphics2DScroll,
       [&](SrpcChannel* c) {
         return P::PPB_Graphics2D_Scroll(c, 26, 4, "clip", 3, "amt");
       },
       "26 [clip] [amt]"},
      {"PPB_Graphics2D_ReplaceContents", kBrowserGraphics2DReplaceContents,
       [&](SrpcChannel* c) {
         return P::PPB_Graphics2D_ReplaceContents(c, 27, 28);
       },
       "27 28"},
      {"PPB_Graphics2D_Flush", kBrowserGraphics2DFlush,
       [&](SrpcChannel* c) { return P::PPB_Graphics2D_Flush(c, 29, 30, &i1); },
       "29 30"},
      {"PPB_ImageData_GetNativeImageDataFormat",
       kBrowserImageDataGetNativeImageDataFormat,
       [&](SrpcChannel* c) {
         return P::PPB_ImageData_GetNativeImageDataFormat(c, &i1);
       },
       ""},
      {"PPB_ImageData_IsImageDataFormatSupported",
       kBrowserImageDataIsImageDataFormatSupported,
       [&](SrpcChannel* c) {
         return P::PPB_ImageData_IsImageDataFormatSupported(c, 31, &i1);
       },
       "31"},
      {"PPB_ImageData_Create", kBrowserImageDataCreate,
       [&](SrpcChannel* c) {
         return P::PPB_ImageData_Create(c, 32, 33, 2, "sz", 1, &i1);
       },
       "32 33 [sz] 1"},
      {"PPB_ImageData_IsImageData", kBrowserImageDataIsImageData,
       [&](SrpcChannel* c) { return P::PPB_ImageData_IsImageData(c, 34, &i1); },
       "34"},
      {"PPB_ImageData_Describe", kBrowserImageDataDescribe,
       [&](SrpcChannel* c) {
         caps();
         // i1 receives a descriptor in this case, but earlier cases leave the plain int 7 in it.
         // Without the reset, a call that failed before writing i1 would lead to closing
         // descriptor 7, which may belong to something else.
         i1 = -1;
         VeskSrpcError result =
             P::PPB_ImageData_Describe(c, 35, &n1, b1, &i1, &i2, &i3);
         // The received descriptor belongs to the caller and is closed here; the fixture closes
         // its own read end separately.
         if (i1 >= 0) close(i1);
         return result;
       },
       "35"},
      {"PPB_Instance_GetWindowObject", kBrowserInstanceGetWindowObject,
       [&](SrpcChannel* c) {
         caps();
         return P::PPB_Instance_GetWindowObject(c, 36, &n1, b1);
       },
       "36"},
      {"PPB_Instance_GetOwnerElementObject",
       kBrowserInstanceGetOwnerElementObject,
       [&](SrpcChannel* c) {
         caps();
         return P::PPB_Instance_GetOwnerElementObject(c, 37, &n1, b1);
       },
       "37"},
      {"PPB_Instance_BindGraphics", kBrowserInstanceBindGraphics,
       [&](SrpcChannel* c) {
         return P::PPB_Instance_BindGraphics(c, 38, 39, &i1);
       },
       "38 39"},
      {"PPB_Instance_IsFullFrame", kBrowserInstanceIsFullFrame,
       [&](SrpcChannel* c) { return P::PPB_Instance_IsFullFrame(c, 40, &i1); },
       "40"},
      {"PPB_Instance_ExecuteScript", kBrowserInstanceExecuteScript,
       [&](SrpcChannel* c) {
         caps();
         // Two byte arrays go out and two come back, each result with its own count and buffer,
         // which is why caps() sets n2 as well as n1.
         return P::PPB_Instance_ExecuteScript(c, 41, 6, "script", 2, "ex", &n1,
                                              b1, &n2, b2);
       },
       "41 [script] [ex]"},
      {"PPB_Audio_Create", kBrowserAudioCreate,
       [&](SrpcChannel* c) { return P::PPB_Audio_Create(c, 42, 43, &i1); },
       "42 43"},
      {"PPB_Audio_IsAudio", kBrowserAudioIsAudio,
       [&](SrpcChannel* c) { return P::PPB_Audio_IsAudio(c, 44, &i1); }, "44"},
      {"PPB_Audio_GetCurrentConfig", kBrowserAudioGetCurrentConfig,
       [&](SrpcChannel* c) {
         return P::PPB_Audio_GetCurrentConfig(c, 45, &i1);
       },
       "45"},
      {"PPB_Audio_StopPlayback", kBrowserAudioStopPlayback,
       [&](SrpcChannel* c) { return P::PPB_Audio_StopPlayback(c, 46, &i1); },
       "46"},
      {"PPB_Audio_StartPlayback", kBrowserAudioStartPlayback,
       [&](SrpcChannel* c) { return P::PPB_Audio_StartPlayback(c, 47, &i1); },
       "47"},
      {"PPB_AudioConfig_CreateStereo16Bit",
       kBrowserAudioConfigCreateStereo16Bit,
       [&](SrpcChannel* c) {
         return P::PPB_AudioConfig_CreateStereo16Bit(c, 48, 44100, 512, &i1);
       },
       "48 44100 512"},
      {"PPB_AudioConfig_IsAudioConfig", kBrowserAudioConfigIsAudioConfig,
       [&](SrpcChannel* c) {
         return P::PPB_AudioConfig_IsAudioConfig(c, 49, &i1);
       },
       "49"},
      {"PPB_AudioConfig_RecommendSampleFrameCount",
       kBrowserAudioConfigRecommendSampleFrameCount,
       [&](SrpcChannel* c) {
         return P::PPB_AudioConfig_RecommendSampleFrameCount(c, 48000, 1024,
                                                             &i1);
       },
       "48000 1024"},
      {"PPB_AudioConfig_GetSampleRate", kBrowserAudioConfigGetSampleRate,
       [&](SrpcChannel* c) {
         return P::PPB_AudioConfig_GetSampleRate(c, 50, &i1);
       },
       "50"},
      {"PPB_AudioConfig_GetSampleFrameCount",
       kBrowserAudioConfigGetSampleFrameCount,
       [&](SrpcChannel* c) {
         return P::PPB_AudioConfig_GetSampleFrameCount(c, 51, &i1);
       },
       "51"},
      {"PPB_URLLoader_Create", kBrowserURLLoaderCreate,
       [&](SrpcChannel* c) { return P::PPB_URLLoader_Create(c, 52, &i1); },
       "52"},
      {"PPB_URLLoader_IsURLLoader", kBrowserURLLoaderIsURLLoader,
       [&](SrpcChannel* c) { return P::PPB_URLLoader_IsURLLoader(c, 53, &i1); },
       "53"},
      {"PPB_URLLoader_Open", kBrowserURLLoaderOpen,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_Open(c, 54, 55, 56, &i1);
       },
       "54 55 56"},
      {"PPB_URLLoader_FollowRedirect", kBrowserURLLoaderFollowRedirect,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_FollowRedirect(c, 57, 58, &i1);
       },
       "57 58"},
      {"PPB_URLLoader_GetUploadProgress", kBrowserURLLoaderGetUploadProgress,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_GetUploadProgress(c, 59, &l1, &l2, &i1);
       },
       "59"},
      {"PPB_URLLoader_GetDownloadProgress",
       kBrowserURLLoaderGetDownloadProgress,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_GetDownloadProgress(c, 60, &l1, &l2, &i1);
       },
       "60"},
      {"PPB_URLLoader_GetResponseInfo", kBrowserURLLoaderGetResponseInfo,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_GetResponseInfo(c, 61, &i1);
       },
       "61"},
      {"PPB_URLLoader_ReadResponseBody", kBrowserURLLoaderReadResponseBody,
       [&](SrpcChannel* c) {
         caps();
         // The 16 is an ordinary input and appears in the expected text. The capacity in n1 is
         // also 16 but belongs to an output, so Describe does not print it.
         return P::PPB_URLLoader_ReadResponseBody(c, 62, 16, 63, &n1, b1, &i1);
       },
       "62 16 63"},
      {"PPB_URLLoader_FinishStreamingToFile",
       kBrowserURLLoaderFinishStreamingToFile,
       [&](SrpcChannel* c) {
         return P::PPB_URLLoader_FinishStreamingToFile(c, 64, 65, &i1);
       },
       "64 65"},
      {"PPB_URLLoader_Close", kBrowserURLLoaderClose,
       [&](SrpcChannel* c) { return P::PPB_URLLoader_Close(c, 66); }, "66"},
      {"PPB_URLRequestInfo_Create", kBrowserURLRequestInfoCreate,
       [&](SrpcChannel* c) { return P::PPB_URLRequestInfo_Create(c, 67, &i1); },
       "67"},
      {"PPB_URLRequestInfo_IsURLRequestInfo",
       kBrowserURLRequestInfoIsURLRequestInfo,
       [&](SrpcChannel* c) {
         return P::PPB_URLRequestInfo_IsURLRequestInfo(c, 68, &i1);
       },
       "68"},
      {"PPB_URLRequestInfo_SetProperty", kBrowserURLRequestInfoSetProperty,
       [&](SrpcChannel* c) {
         return P::PPB_URLRequestInfo_SetProperty(c, 69, 70, 3, "url", &i1);
       },
       "69 70 [url]"},
      {"PPB_URLRequestInfo_AppendDataToBody",
       kBrowserURLRequestInfoAppendDataToBody,
       [&](SrpcChannel* c) {
         return P::PPB_URLRequestInfo_AppendDataToBody(c, 71, 4, "body", &i1);
       },
       "71 [body]"},
      {"PPB_URLRequestInfo_AppendFileToBody",
       kBrowserURLRequestInfoAppendFileToBody,
       [&](SrpcChannel* c) {
         // Both 64-bit values lie outside the 32-bit range, so a narrowing on the way would show:
         // 5000000000 cut to 32 bits would arrive as 705032704. The negative one also checks the
         // sign, and 2.25 is exact in binary.
         return P::PPB_URLRequestInfo_AppendFileToBody(
             c, 72, 73, 5000000000LL, -6000000000LL, 2.25, &i1);
       },
       "72 73 5000000000 -6000000000 2.25"},
      {"PPB_URLResponseInfo_IsURLResponseInfo",
       kBrowserURLResponseInfoIsURLResponseInfo,
       [&](SrpcChannel* c) {
         return P::PPB_URLResponseInfo_IsURLResponseInfo(c, 74, &i1);
       },
       "74"},
      {"PPB_URLResponseInfo_GetProperty", kBrowserURLResponseInfoGetProperty,
       [&](SrpcChannel* c) {
         caps();
         return P::PPB_URLResponseInfo_GetProperty(c, 75, 76, &n1, b1);
       },
       "75 76"},
      {"PPB_URLResponseInfo_GetBodyAsFileRef",
       kBrowserURLResponseInfoGetBodyAsFileRef,
       [&](SrpcChannel* c) {
         return P::PPB_URLResponseInfo_GetBodyAsFileRef(c, 77, &i1);
       },
       "77"},
      {"HasProperty", kBrowserHasProperty,
       [&](SrpcChannel* c) {
         caps();
         // The lengths 3, 4 and 2 all differ, so each count has to reach the peer with its own
         // array.
         return O::HasProperty(c, 3, "obj", 4, "name", 2, "ex", &i1, &n1, b1);
       },
       "[obj] [name] [ex]"},
      {"HasMethod", kBrowserHasMethod,
       [&](SrpcChannel* c) {
         caps();
         return O::HasMethod(c, 3, "obj", 4, "meth", 2, "ex", &i1, &n1, b1);
       },
       "[obj] [meth] [ex]"},
      {"GetProperty", kBrowserGetProperty,
       [&](SrpcChannel* c) {
         caps();
         return O::GetProperty(c, 3, "obj", 4, "prop", 2, "ex", &n1, b1, &n2,
                               b2);
       },
       "[obj] [prop] [ex]"},
      {"GetAllPropertyNames", kBrowserGetAllPropertyNames,
       [&](SrpcChannel* c) {
         caps();
         return O::GetAllPropertyNames(c, 3, "obj", 2, "ex", &i1, &n1, b1, &n2,
                                       b2);
       },
       "[obj] [ex]"},
      {"SetProperty", kBrowserSetProperty,
       [&](SrpcChannel* c) {
         caps();
         return O::SetProperty(c, 3, "obj", 4, "prop", 5, "value", 2, "ex", &n1,
                               b1);
       },
       "[obj] [prop] [value] [ex]"},
      {"RemoveProperty", kBrowserRemoveProperty,
       [&](SrpcChannel* c) {
         caps();
         return O::RemoveProperty(c, 3, "obj", 4, "prop", 2, "ex", &n1, b1);
       },
       "[obj] [prop] [ex]"},
      {"Call", kBrowserCall,
       [&](SrpcChannel* c) {
         caps();
         // The first 2 is a plain int and is printed; the 4 after it is the byte length of "argv"
         // and is not. The last 2 is likewise only the length of "ex".
         return O::Call(c, 3, "obj", 5, "paint", 2, 4, "argv", 2, "ex", &n1, b1,
                        &n2, b2);
       },
       "[obj] [paint] 2 [argv] [ex]"},
      {"Construct", kBrowserConstruct,
       [&](SrpcChannel* c) {
         caps();
         return O::Construct(c, 3, "obj", 1, 4, "argv", 2, "ex", &n1, b1, &n2,
                             b2);
       },
       "[obj] 1 [argv] [ex]"},
      {"Deallocate", kBrowserDeallocate,
       [&](SrpcChannel* c) { return O::Deallocate(c, 3, "obj"); }, "[obj]"},
  };
  std::set<BrowserMethod> covered;
  for (const Case& c : kCases) covered.insert(c.method);
  // Repeated methods collapse in the set, so a method without a case makes the size fall short
  // even if another is listed twice.
  CHECK(covered.size() == kBrowserMethodCount);

  RecordingBrowser browser;
  // Without a usable method list every case below would fail for the same reason, so the test
  // stops here.
  REQUIRE(browser.ok());
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    // Adds the case name to any failure message in this pass; the checks below share their source
    // lines across all cases and could not be told apart otherwise.
    CAPTURE(case_name);
    const std::string signature = BrowserMethodSignature(c.method);
    // The name is the part before the first colon: "PPB_Core_GetTime:d:" gives "PPB_Core_GetTime".
    // This ties the index to the intended name; the request check below takes its signature from
    // that same index and could not notice a wrong pairing.
    CHECK(signature.substr(0, signature.find(':')) == c.name);
    // The browser is shared by all cases, so the previous request has to go before the size check
    // below can mean one request per call.
    browser.requests().clear();
    CHECK(c.call(browser.channel()) == SRPC_OK);
    // REQUIRE, not CHECK, because the next line indexes the first element, which an empty list
    // does not have.
    REQUIRE(browser.requests().size() == 1);
    // For ReleaseResourceMultipleTimes this is its table signature followed by "|13 3".
    CHECK(browser.requests()[0] == signature + "|" + c.inputs);
  }
}

// Checks the return direction against Record's fixed answers: 8 for 64-bit integers, 7 for ints,
// 0.5 for doubles and "out" for byte arrays. The outputs start at zero, so a value that was never
// written would fail.
TEST_CASE("client routines hand the browser's results back") {
  RecordingBrowser browser;
  REQUIRE(browser.ok());
  int64_t sent = 0, total = 0;
  int32_t success = 0;
  CHECK(PpbRpcClient::PPB_URLLoader_GetUploadProgress(
            browser.channel(), 1, &sent, &total, &success) == SRPC_OK);
  CHECK(sent == 8);
  CHECK(total == 8);
  CHECK(success == 7);
  char buffer[16] = {};
  // Offers the whole buffer; Record lowers the count to 3, and that shortened count must come back
  // to the caller.
  uint32_t buffer_bytes = sizeof(buffer);
  int32_t read = 0;
  CHECK(PpbRpcClient::PPB_URLLoader_ReadResponseBody(browser.channel(), 1, 16,
                                                     2, &buffer_bytes, buffer,
                                                     &read) == SRPC_OK);
  CHECK(buffer_bytes == 3);
  // The bytes arrive without a terminator of their own, so the comparison is limited to 3.
  CHECK(std::string(buffer, 3) == "out");
  // This is Record's answer for any int and has no link to the 3 bytes delivered.
  CHECK(read == 7);
  double time = 0;
  CHECK(PpbRpcClient::PPB_Core_GetTime(browser.channel(), &time) == SRPC_OK);
  // 0.5 is exact in binary, so comparing with == is sound.
  CHECK(time == 0.5);
}

TEST_CASE("a channel whose browser lacks the signature sends nothing") {
  // No server runs on the other end, so anything the client sent would stay there for the check
  // below to find.
  SocketPair pair;
  SrpcChannel channel;
  std::memset(&channel, 0, sizeof(channel));
  channel.message_channel = MessageChannelNew(pair.a());
  // The right name with other letters is another method.
  REQUIRE(SetClientServiceFromText(&channel, "PPB_Core_GetTime:d:\n"));
  double time = 0;
  // The routine has to fail on its own, by not finding its signature in the channel's list, since
  // nobody is there to answer.
  CHECK(PpbRpcClient::PPB_Core_GetTime(&channel, &time) == SRPC_APP_ERROR);
  // The error code alone would not show that the request was held back; the peer's end must also
  // have nothing to read.
  CHECK_FALSE(testing::Readable(pair.b()));
  DestroyChannel(&channel);
}

}  // namespace
}  // namespace vesk

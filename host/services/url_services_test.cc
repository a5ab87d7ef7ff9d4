// Tests of the URL browser methods against a fake module: resources are
// checked by kind, properties by number and type, loads resolve against
// the page and come from the web folder only, bodies arrive byte for byte
// in bounded pieces through completions, and a module's loads end with it.
#include "host/services/url_services.h"

#include <dirent.h>
#include <doctest/doctest.h>
#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/fake_module_test_support.h"
#include "host/testing/web_test_client.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/c/ppb_url_response_info.h"
#include "ppapi/wire/var_wire.h"
#include "srpc/browser_methods.h"

namespace vesk_host {
namespace {

using vesk::PpbRpcClient;
using vesk::SRPC_APP_ERROR;
using vesk::SRPC_OK;

// A web folder in a fresh temporary directory, with a file outside it.
class WebFolder {
 public:
  // mkdtemp rewrites the X characters in place, which is why the name sits in a writable array and
  // not in a string literal. Two entries support the containment tests: secret.txt beside the web
  // folder, and link.txt inside it, a symbolic link pointing out to that file.
  WebFolder() {
    char pattern[] = "/tmp/vesk-url-test-XXXXXX";
    REQUIRE(mkdtemp(pattern) != nullptr);
    base_ = pattern;
    REQUIRE(mkdir((base_ + "/web").c_str(), 0755) == 0);
    // The root is kept in resolved form, with no symbolic links left in its own path. Any link a
    // load then meets below the root is one a test placed there, not a property of the temporary
    // directory.
    char resolved[PATH_MAX];
    REQUIRE(realpath((base_ + "/web").c_str(), resolved) != nullptr);
    root_ = resolved;
    Write(base_ + "/secret.txt", "secret");
    REQUIRE(symlink((base_ + "/secret.txt").c_str(),
                    (root_ + "/link.txt").c_str()) == 0);
  }
  // Removes the base directory, so the web folder, the link and the outside file go together.
  // CHECK is used because a failed REQUIRE throws, and an exception leaving a destructor would end
  // the whole test program.
  ~WebFolder() {
    std::string command = "rm -rf '" + base_ + "'";
    CHECK(system(command.c_str()) == 0);
  }
  const std::string& root() const { return root_; }
  // Takes a full path, so it can also write outside the web folder, as the constructor does for
  // secret.txt. Bytes are written by length, so content holding zero bytes, such as Pattern's, is
  // kept whole. The stream closes on return, before a load can ask for the file.
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    REQUIRE(out.good());
  }
  void Add(const std::string& name, const std::string& bytes) {
    Write(root_ + "/" + name, bytes);
  }
  // Nothing has to listen on port 8080: URLs of the page's own origin are answered from web_root.
  // allowed_origins stays empty, so every other origin is refused.
  UrlAccess Access() const {
    UrlAccess access;
    access.page_url = "http://127.0.0.1:8080/page.html";
    access.web_root = root_;
    return access;
  }

 private:
  std::string base_;
  std::string root_;
};

// Bytes that show a lost, repeated or swapped piece. i * 7 alone would repeat every 256 bytes;
// adding i / 251 shifts each later stretch. Byte 0 is 0, for example, while byte 256 is (1792 + 1)
// & 0xff = 1.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  }
  return bytes;
}

// Encodes a string the way SetProperty expects it on the wire. The buffer leaves 16 bytes beyond
// the text for the encoding around it, and the result is cut to the size the encoder reports,
// since surplus bytes after a var make the host refuse the call.
std::string EncodeString(const std::string& text) {
  std::vector<char> buffer(text.size() + 16);
  uint32_t size = 0;
  ppapi_wire::EncodeWireVar(
      ppapi_wire::WireStringVar(text.data(),
                                static_cast<uint32_t>(text.size())),
      buffer.data(), static_cast<uint32_t>(buffer.size()), &size);
  return std::string(buffer.data(), size);
}

// For the int and bool vars of the property table, whose encodings have a small fixed size.
// Strings go through EncodeString, which sizes its buffer by the text.
std::string EncodeVar(const ppapi_wire::WireVar& var) {
  char buffer[16];
  uint32_t size = 0;
  ppapi_wire::EncodeWireVar(var, buffer, sizeof(buffer), &size);
  return std::string(buffer, size);
}

// A module's view of the URL methods.
class UrlPeer {
 public:
  explicit UrlPeer(const UrlAccess& access) : module_(nullptr, access) {}

  vesk::SrpcChannel* channel() { return module_.channel(); }
  BrowserHost& host() { return module_.host(); }

  int32_t CreateLoader() {
    int32_t loader = 0;
    CHECK(PpbRpcClient::PPB_URLLoader_Create(channel(), module_.instance(),
                                             &loader) == SRPC_OK);
    return loader;
  }
  int32_t CreateRequest(const std::string& url) {
    int32_t request = 0;
    CHECK(PpbRpcClient::PPB_URLRequestInfo_Create(channel(), module_.instance(),
                                                  &request) == SRPC_OK);
    CHECK(SetProperty(request, PP_URLREQUESTPROPERTY_URL, EncodeString(url)) ==
          1);
    return request;
  }
  int32_t SetProperty(int32_t request, int32_t property,
                      const std::string& value) {
    // Three outcomes stay distinct: 1 for an accepted value, 0 for a value turned down by a call
    // that itself worked, and -100 for a call refused outright. Starting at -1 means an answer
    // that was never filled in matches none of them.
    int32_t success = -1;
    if (PpbRpcClient::PPB_URLRequestInfo_SetProperty(
            channel(), request, property, static_cast<uint32_t>(value.size()),
            value.data(), &success) != SRPC_OK) {
      return -100;
    }
    return success;
  }
  // Opens and takes Open's completion (once a fetch has ended); returns
  // its result.
  int32_t Open(int32_t loader, int32_t request) {
    int32_t answer = 0;
    REQUIRE(PpbRpcClient::PPB_URLLoader_Open(channel(), loader, request,
                                             next_callback_, &answer) ==
            SRPC_OK);
    // Refused loads also answer pending first; PP_ERROR_NOACCESS and PP_ERROR_NOMEMORY arrive
    // through the completion. A second Open on the same loader answers PP_ERROR_INPROGRESS at
    // once, so this helper works once per loader and the test of that case calls the client
    // directly.
    REQUIRE(answer == PP_OK_COMPLETIONPENDING);
    // The serving thread is idle between requests: the test may look.
    for (int i = 0; i < 3000 && host().state().pending_completions() == 0;
         ++i) {
      // A file load has its completion queued already and skips the loop. A fetch ends only when
      // polled, so the loop polls and sleeps 10 ms up to 3000 times, about 30 seconds. If nothing
      // has arrived by then, Complete fails the test.
      host().state().PollUrlFetches();
      if (host().state().pending_completions() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return Complete(next_callback_++, nullptr);
  }
  // One ReadResponseBody of at most |count| bytes; returns its result and
  // appends the bytes to |body|.
  int32_t Read(int32_t loader, int32_t count, std::string* body) {
    // Counts of zero and below are sent on purpose to see them refused, so the buffer keeps at
    // least one byte and the negative count never becomes a huge size.
    std::vector<char> buffer(static_cast<size_t>(count > 0 ? count : 1));
    uint32_t buffer_bytes = static_cast<uint32_t>(buffer.size());
    int32_t answer = 0;
    REQUIRE(PpbRpcClient::PPB_URLLoader_ReadResponseBody(
                channel(), loader, count, next_callback_, &buffer_bytes,
                buffer.data(), &answer) == SRPC_OK);
    // The reply to the call carries no body bytes, whatever its answer. They come with the
    // completion, which keeps a read from delivering data before its callback is due.
    CHECK(buffer_bytes == 0);
    // An immediate answer, such as PP_ERROR_BADARGUMENT or PP_ERROR_INPROGRESS, queues no
    // completion. Returning here leaves next_callback_ unused, so the following call can take the
    // same id.
    if (answer != PP_OK_COMPLETIONPENDING) return answer;
    std::string data;
    int32_t result = Complete(next_callback_++, &data);
    // A positive result is the exact number of bytes delivered; zero, the end of the body, and
    // errors must come with none.
    CHECK(static_cast<int32_t>(data.size()) == (result > 0 ? result : 0));
    CHECK(data.size() <= static_cast<size_t>(count));
    body->append(data);
    return result;
  }
  // Reads until a result of 0, which marks the end of the body. That last read is not counted, so
  // 25 bytes read 10 at a time give pieces of 10, 10 and 5 and a count of 3. REQUIRE stops the
  // test on an error, which would otherwise keep the loop running.
  std::string ReadAll(int32_t loader, int32_t piece, int* pieces) {
    std::string body;
    *pieces = 0;
    for (;;) {
      int32_t result = Read(loader, piece, &body);
      REQUIRE(result >= 0);
      if (result == 0) return body;
      ++*pieces;
    }
  }
  // Returns 0 while the loader has no response, before Open or after a refused one. Each
  // successful call hands the module one more reference to the same resource.
  int32_t ResponseInfo(int32_t loader) {
    int32_t response = 0;
    CHECK(PpbRpcClient::PPB_URLLoader_GetResponseInfo(channel(), loader,
                                                      &response) == SRPC_OK);
    return response;
  }
  // The caller supplies the storage so that the encoded answer outlives this call; the returned
  // var's string bytes are read afterwards. Type 99 is this helper's own mark for a refused call,
  // kept apart from kWireUndefined, which is a valid answer for a property without a value.
  ppapi_wire::WireVar Property(int32_t response, int32_t property,
                               std::string* storage) {
    storage->assign(65536, '\0');
    uint32_t bytes = 65536;
    ppapi_wire::WireVar var = ppapi_wire::WireUndefinedVar();
    if (PpbRpcClient::PPB_URLResponseInfo_GetProperty(
            channel(), response, property, &bytes, &(*storage)[0]) != SRPC_OK) {
      var.type = 99;
      return var;
    }
    uint32_t size = 0;
    CHECK(ppapi_wire::DecodeWireVar(storage->data(), bytes, &var, &size));
    return var;
  }
  std::string StringProperty(int32_t response, int32_t property) {
    std::string storage;
    ppapi_wire::WireVar var = Property(response, property, &storage);
    // The marker text differs from an empty string, because an empty string is a real answer, for
    // example for the redirect URL of a load that was not redirected.
    if (var.type != ppapi_wire::kWireString) return "<not a string>";
    return std::string(var.string_bytes, var.string_length);
  }
  int32_t StatusCode(int32_t response) {
    std::string storage;
    ppapi_wire::WireVar var =
        Property(response, PP_URLRESPONSEPROPERTY_STATUSCODE, &storage);
    // -1 stands for an answer that is no int, so it cannot pass for an HTTP status.
    return var.type == ppapi_wire::kWireInt32 ? var.as_int : -1;
  }

 private:
  // Takes one completion from the host's queue in place of the module. Checking the id ties the
  // result to the call just made, so a stray completion left by an earlier call shows up here.
  // REQUIRE stops the test if nothing is queued, since the result would mean nothing.
  int32_t Complete(int32_t expected_id, std::string* data) {
    int32_t id = 0, result = 0;
    std::string bytes;
    REQUIRE(host().state().TakeCompletion(&id, &result, &bytes));
    CHECK(id == expected_id);
    if (data != nullptr) *data = bytes;
    return result;
  }

  // Holds the channel and the host state together, so destroying the UrlPeer ends the module. The
  // tests of cleanup rely on this by giving the peer an inner scope.
  FakeModule module_;
  // Id for the next Open or Read made through the helpers. It advances only when a completion is
  // taken. Tests that call the client directly pick ids of their own.
  int32_t next_callback_ = 1;
};

TEST_CASE("a file of the web folder arrives byte for byte in pieces") {
  WebFolder folder;
  const std::string small = "frequency=440\nvolume=0.5\n";
  // Three full pieces and a remainder of 1234 bytes, so any count at or above the cap needs
  // exactly four reads.
  const std::string large = Pattern(3 * kMaxBodyPieceBytes + 1234);
  folder.Add("small.txt", small);
  folder.Add("large.bin", large);
  UrlPeer peer(folder.Access());

  struct Case {
    const char* url;
    const std::string* body;
    int32_t piece;
    int pieces;
  };
  // The same files are reached by a relative path, a path from the root and a full URL of the
  // page's origin. A count of 100000 is above the cap too: the fetch test gets 100000 bytes in two
  // pieces, so it also gives four here.
  const Case kCases[] = {
      {"small.txt", &small, 1000, 1},
      {"/small.txt", &small, 10, 3},
      {"large.bin", &large, 1 << 20, 4},  // capped at one piece each
      {"large.bin", &large, 100000, 4},
      {"http://127.0.0.1:8080/large.bin", &large, kMaxBodyPieceBytes, 4},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.url);
    CAPTURE(c.piece);
    int32_t loader = peer.CreateLoader();
    int32_t request = peer.CreateRequest(c.url);
    CHECK(peer.ResponseInfo(loader) == 0);  // none before Open
    REQUIRE(peer.Open(loader, request) == PP_OK);
    int pieces = 0;
    std::string body = peer.ReadAll(loader, c.piece, &pieces);
    CHECK(body.size() == c.body->size());
    CHECK(body == *c.body);
    CHECK(pieces == c.pieces);
    int32_t response = peer.ResponseInfo(loader);
    REQUIRE(response != 0);
    CHECK(peer.StatusCode(response) == 200);
    CHECK(peer.StringProperty(response, PP_URLRESPONSEPROPERTY_STATUSLINE) ==
          "HTTP/1.1 200 OK");
    // The response reports the resolved address: a request for small.txt comes back as a full URL
    // under the page's origin, not as the text the module sent.
    std::string url = peer.StringProperty(response, PP_URLRESPONSEPROPERTY_URL);
    CHECK(url.rfind("http://127.0.0.1:8080/", 0) == 0);
    std::string headers =
        peer.StringProperty(response, PP_URLRESPONSEPROPERTY_HEADERS);
    CHECK(headers.find("Content-Length: " + std::to_string(c.body->size())) !=
          std::string::npos);
    CHECK(peer.StringProperty(response, PP_URLRESPONSEPROPERTY_REDIRECTURL) ==
          "");
    // The same response again, with one more reference.
    CHECK(peer.ResponseInfo(loader) == response);
    CHECK(peer.host().state().resources().ref_count(response) == 2);
  }
  CHECK(peer.host().state().faults().empty());
  // Neither counter may move for ordinary loads: faults record malformed calls, refusals record
  // addresses the host will not load.
  CHECK(peer.host().state().url().refusals() == 0);
}

TEST_CASE("missing files answer 404 and files outside the folder are not "
          "served") {
  WebFolder folder;
  folder.Add("here.txt", "x");
  UrlPeer peer(folder.Access());
  struct Case {
    const char* url;
    int32_t open_result;
    int32_t status;  // when opened
  };
  // The first three rows stay within the page's origin and the folder's paths, so they open and
  // answer 404; /secret.txt means a file in the web root, where there is none. A path climbing
  // above the root is refused, written plainly or percent-encoded. The last three rows differ from
  // the page's origin in host, port and scheme, one at a time or together.
  const Case kCases[] = {
      {"missing.txt", PP_OK, 404},
      {"link.txt", PP_OK, 404},  // a link leading out of the folder
      {"/secret.txt", PP_OK, 404},
      {"../secret.txt", PP_ERROR_NOACCESS, 0},
      {"%2e%2e/secret.txt", PP_ERROR_NOACCESS, 0},
      {"file:///etc/passwd", PP_ERROR_NOACCESS, 0},
      {"http://example.com/here.txt", PP_ERROR_NOACCESS, 0},
      {"http://127.0.0.1:8081/here.txt", PP_ERROR_NOACCESS, 0},
      {"https://127.0.0.1:8080/here.txt", PP_ERROR_NOACCESS, 0},
  };
  int refusals = 0;
  for (const Case& c : kCases) {
    CAPTURE(c.url);
    int32_t loader = peer.CreateLoader();
    int32_t request = peer.CreateRequest(c.url);
    CHECK(peer.Open(loader, request) == c.open_result);
    std::string body;
    if (c.open_result != PP_OK) {
      ++refusals;
      // A refused loader has no response at all, and reading from it is an error. After a 404
      // there is a response, and reading gives an empty body.
      CHECK(peer.ResponseInfo(loader) == 0);
      CHECK(peer.Read(loader, 100, &body) == PP_ERROR_FAILED);
      continue;
    }
    int32_t response = peer.ResponseInfo(loader);
    REQUIRE(response != 0);
    CHECK(peer.StatusCode(response) == c.status);
    CHECK(peer.Read(loader, 100, &body) == 0);
    CHECK(body.empty());
  }
  // Six rows are refused, and each must be counted once. They are no faults: the calls were well
  // formed, only the addresses were not allowed.
  CHECK(peer.host().state().url().refusals() == refusals);
  CHECK(peer.host().state().faults().empty());
}

TEST_CASE("a module's requests are checked by id, kind and property") {
  WebFolder folder;
  folder.Add("a.txt", "abc");
  UrlPeer peer(folder.Access());
  int32_t loader = peer.CreateLoader();
  int32_t request = peer.CreateRequest("a.txt");
  REQUIRE(loader != 0);
  REQUIRE(request != 0);
  int32_t flag = -1;
  CHECK(PpbRpcClient::PPB_URLLoader_IsURLLoader(peer.channel(), loader,
                                                &flag) == SRPC_OK);
  CHECK(flag == 1);
  CHECK(PpbRpcClient::PPB_URLLoader_IsURLLoader(peer.channel(), request,
                                                &flag) == SRPC_OK);
  CHECK(flag == 0);
  CHECK(PpbRpcClient::PPB_URLRequestInfo_IsURLRequestInfo(
            peer.channel(), request, &flag) == SRPC_OK);
  CHECK(flag == 1);
  CHECK(PpbRpcClient::PPB_URLResponseInfo_IsURLResponseInfo(
            peer.channel(), loader, &flag) == SRPC_OK);
  CHECK(flag == 0);

  int32_t created = 0;
  size_t faults = peer.host().state().faults().size();
  // 77 is not this module's instance. From here to the Close below, six calls name a wrong
  // instance or resource; each must fail as a call and add exactly one fault.
  CHECK(PpbRpcClient::PPB_URLLoader_Create(peer.channel(), 77, &created) ==
        SRPC_APP_ERROR);
  CHECK(PpbRpcClient::PPB_URLRequestInfo_Create(peer.channel(), 77,
                                                &created) == SRPC_APP_ERROR);
  int32_t answer = 0;
  // A request where a loader belongs and the other way round.
  CHECK(PpbRpcClient::PPB_URLLoader_Open(peer.channel(), request, loader, 1,
                                         &answer) == SRPC_APP_ERROR);
  CHECK(PpbRpcClient::PPB_URLLoader_Open(peer.channel(), loader, 12345, 1,
                                         &answer) == SRPC_APP_ERROR);
  CHECK(PpbRpcClient::PPB_URLLoader_GetResponseInfo(peer.channel(), request,
                                                    &answer) == SRPC_APP_ERROR);
  CHECK(PpbRpcClient::PPB_URLLoader_Close(peer.channel(), request) ==
        SRPC_APP_ERROR);
  CHECK(peer.host().state().faults().size() == faults + 6);
  // A refused Open must not leave a completion behind, or the next Open or Read would take the
  // wrong id.
  CHECK(peer.host().state().pending_completions() == 0);

  struct PropertyCase {
    int32_t property;
    std::string value;
    int32_t answer;  // -100: refused as a fault
  };
  // All rows act on the same request. An answer of 0 means the property is known but the value has
  // a wrong type or is not accepted, such as a lower-case method, a Host header or a line break
  // inside a header. -100 is for calls that cannot be read properly: an unknown property number,
  // or bytes that are cut short, empty or followed by extras.
  const PropertyCase kProperties[] = {
      {PP_URLREQUESTPROPERTY_URL, EncodeString("b.txt"), 1},
      {PP_URLREQUESTPROPERTY_URL, EncodeString(""), 0},
      {PP_URLREQUESTPROPERTY_URL, EncodeString(std::string(5000, 'a')), 0},
      {PP_URLREQUESTPROPERTY_URL, EncodeVar(ppapi_wire::WireInt32Var(3)), 0},
      {PP_URLREQUESTPROPERTY_METHOD, EncodeString("GET"), 1},
      {PP_URLREQUESTPROPERTY_METHOD, EncodeString("get"), 0},
      {PP_URLREQUESTPROPERTY_METHOD, EncodeString("GET /x"), 0},
      {PP_URLREQUESTPROPERTY_HEADERS, EncodeString("Accept: text/plain"), 1},
      {PP_URLREQUESTPROPERTY_HEADERS, EncodeString("Host: evil"), 0},
      {PP_URLREQUESTPROPERTY_HEADERS, EncodeString("A: b\r\nC: d"), 0},
      {PP_URLREQUESTPROPERTY_HEADERS, EncodeString("no colon"), 0},
      {PP_URLREQUESTPROPERTY_STREAMTOFILE,
       EncodeVar(ppapi_wire::WireBoolVar(true)), 0},
      {PP_URLREQUESTPROPERTY_STREAMTOFILE,
       EncodeVar(ppapi_wire::WireBoolVar(false)), 1},
      {PP_URLREQUESTPROPERTY_FOLLOWREDIRECTS,
       EncodeVar(ppapi_wire::WireBoolVar(false)), 1},
      {PP_URLREQUESTPROPERTY_RECORDDOWNLOADPROGRESS,
       EncodeVar(ppapi_wire::WireBoolVar(true)), 1},
      {PP_URLREQUESTPROPERTY_RECORDUPLOADPROGRESS, EncodeString("yes"), 0},
      {7, EncodeVar(ppapi_wire::WireBoolVar(true)), -100},
      {-1, EncodeVar(ppapi_wire::WireBoolVar(true)), -100},
      {PP_URLREQUESTPROPERTY_URL, std::string("\x05\0\0\0", 4), -100},
      {PP_URLREQUESTPROPERTY_URL, EncodeString("a.txt") + "extra", -100},
      {PP_URLREQUESTPROPERTY_URL, std::string(), -100},
  };
  for (const PropertyCase& c : kProperties) {
    CAPTURE(c.property);
    CAPTURE(c.value.size());
    CHECK(peer.SetProperty(request, c.property, c.value) == c.answer);
  }
  // The last accepted URL counts.
  CHECK(peer.SetProperty(request, PP_URLREQUESTPROPERTY_URL,
                         EncodeString("a.txt")) == 1);

  // Reading before Open fails; Open once only.
  std::string body;
  CHECK(peer.Read(loader, 10, &body) == PP_ERROR_FAILED);
  CHECK(peer.Open(loader, request) == PP_OK);
  // The second Open is a well-formed call with an unwelcome answer, so it succeeds as a call. Its
  // id 9 never gets a completion: the next one taken below carries id 20.
  CHECK(PpbRpcClient::PPB_URLLoader_Open(peer.channel(), loader, request, 9,
                                         &answer) == SRPC_OK);
  CHECK(answer == PP_ERROR_INPROGRESS);
  int64_t received = 0, total = 0;
  CHECK(PpbRpcClient::PPB_URLLoader_GetDownloadProgress(
            peer.channel(), loader, &received, &total, &flag) == SRPC_OK);
  CHECK(flag == 1);
  // The total is known as soon as Open completes, from the 3 bytes of a.txt, before any body byte
  // is read.
  CHECK(total == 3);
  CHECK(peer.Read(loader, 0, &body) == PP_ERROR_BADARGUMENT);
  CHECK(peer.Read(loader, -5, &body) == PP_ERROR_BADARGUMENT);

  // One read at a time: a second before the first completed is refused.
  uint32_t bytes = 4;
  char buffer[4];
  CHECK(PpbRpcClient::PPB_URLLoader_ReadResponseBody(
            peer.channel(), loader, 2, 20, &bytes, buffer, &answer) == SRPC_OK);
  CHECK(answer == PP_OK_COMPLETIONPENDING);
  CHECK(PpbRpcClient::PPB_URLLoader_ReadResponseBody(
            peer.channel(), loader, 2, 21, &bytes, buffer, &answer) == SRPC_OK);
  CHECK(answer == PP_ERROR_INPROGRESS);
  int32_t id = 0, result = 0;
  std::string data;
  // Only the first read, id 20, is queued. It delivers two of the three bytes; the refused read
  // consumed nothing, so the next read asks for 10 and gets the one byte left, bringing the
  // progress to 3.
  REQUIRE(peer.host().state().TakeCompletion(&id, &result, &data));
  CHECK(id == 20);
  CHECK(result == 2);
  CHECK(data == "ab");
  CHECK(peer.Read(loader, 10, &body) == 1);
  CHECK(body == "c");
  CHECK(PpbRpcClient::PPB_URLLoader_GetDownloadProgress(
            peer.channel(), loader, &received, &total, &flag) == SRPC_OK);
  CHECK(received == 3);

  int32_t response = peer.ResponseInfo(loader);
  std::string storage;
  CHECK(peer.Property(response, 6, &storage).type == 99);
  CHECK(peer.Property(response, -1, &storage).type == 99);
  // A known property without a value answers an undefined var, while the unknown numbers 6 and -1
  // above are refused as calls.
  CHECK(peer.Property(response, PP_URLRESPONSEPROPERTY_REDIRECTMETHOD,
                      &storage)
            .type == ppapi_wire::kWireUndefined);
  // Too little room for the answer: a failure, nothing written past it.
  char small[12];
  // The buffer holds 12 bytes but the call declares 8, leaving filled bytes behind the declared
  // end. The URL cannot fit, as its origin part alone takes 22 bytes, and the byte at index 8 must
  // keep its fill.
  memset(small, 0x5a, sizeof(small));
  uint32_t small_bytes = 8;
  CHECK(PpbRpcClient::PPB_URLResponseInfo_GetProperty(
            peer.channel(), response, PP_URLRESPONSEPROPERTY_URL,
            &small_bytes, small) == SRPC_APP_ERROR);
  CHECK(static_cast<unsigned char>(small[8]) == 0x5a);

  // Methods the host does not offer answer plainly.
  CHECK(PpbRpcClient::PPB_URLLoader_FollowRedirect(peer.channel(), loader, 30,
                                                   &answer) == SRPC_OK);
  CHECK(answer == PP_ERROR_FAILED);
  CHECK(PpbRpcClient::PPB_URLLoader_FinishStreamingToFile(
            peer.channel(), loader, 31, &answer) == SRPC_OK);
  CHECK(answer == PP_ERROR_FAILED);
  CHECK(PpbRpcClient::PPB_URLResponseInfo_GetBodyAsFileRef(
            peer.channel(), response, &answer) == SRPC_OK);
  CHECK(answer == 0);
  CHECK(PpbRpcClient::PPB_URLRequestInfo_AppendFileToBody(
            peer.channel(), request, 5, 0, 10, 0.0, &answer) == SRPC_OK);
  CHECK(answer == 0);
  // One chunk of 40000 bytes is accepted; a second would bring the body to 80000 and is turned
  // down with 0. The limit applies to the sum of the chunks, not to a single one.
  std::string chunk(40000, 'x');
  CHECK(PpbRpcClient::PPB_URLRequestInfo_AppendDataToBody(
            peer.channel(), request, static_cast<uint32_t>(chunk.size()),
            chunk.data(), &answer) == SRPC_OK);
  CHECK(answer == 1);
  CHECK(PpbRpcClient::PPB_URLRequestInfo_AppendDataToBody(
            peer.channel(), request, static_cast<uint32_t>(chunk.size()),
            chunk.data(), &answer) == SRPC_OK);
  CHECK(answer == 0);  // past the body limit
  // Ids 30 and 31 were answered at once, so no completion may follow for them.
  CHECK(peer.host().state().pending_completions() == 0);

  // Closed: reads fail, the file is let go.
  uint32_t descriptors = peer.host().state().memory().used_descriptors();
  CHECK(PpbRpcClient::PPB_URLLoader_Close(peer.channel(), loader) == SRPC_OK);
  // All three bytes had been delivered, yet the descriptor was still counted. Close gives it back,
  // not the delivery of the last byte.
  CHECK(peer.host().state().memory().used_descriptors() == descriptors - 1);
  CHECK(peer.Read(loader, 10, &body) == PP_ERROR_FAILED);
}

// Counts directory entries, so the result includes the dot entries and the descriptor opendir
// itself uses. These are the same in each call and cancel out when two counts are compared; the
// number means nothing alone.
size_t OpenDescriptorCount() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  REQUIRE(dir != nullptr);
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST_CASE("a module's loads end with it and hold its descriptors") {
  WebFolder folder;
  folder.Add("big.bin", Pattern(200000));
  // Taken before the peer exists, so the final comparison covers what the module's channel and
  // host state open as well as the files of its loads.
  size_t before = OpenDescriptorCount();
  {
    UrlPeer peer(folder.Access());
    for (int i = 0; i < 5; ++i) {
      int32_t loader = peer.CreateLoader();
      REQUIRE(peer.Open(loader, peer.CreateRequest("big.bin")) == PP_OK);
      std::string body;
      // Reads 1000 of 200000 bytes, so each file is still in use when the module goes. None of the
      // loaders is closed or released by the test.
      CHECK(peer.Read(loader, 1000, &body) == 1000);
    }
    CHECK(peer.host().state().memory().used_descriptors() == 5);
    // One more read left queued when the module goes.
    int32_t loader = peer.CreateLoader();
    REQUIRE(peer.Open(loader, peer.CreateRequest("big.bin")) == PP_OK);
    char buffer[8];
    uint32_t bytes = sizeof(buffer);
    int32_t answer = 0;
    CHECK(PpbRpcClient::PPB_URLLoader_ReadResponseBody(
              peer.channel(), loader, 8, 99, &bytes, buffer, &answer) ==
          SRPC_OK);
    // The completion is left untaken on purpose: the module's end has to clear a queued read along
    // with the open files.
    CHECK(peer.host().state().pending_completions() == 1);
    CHECK(OpenDescriptorCount() > before);
  }
  CHECK(OpenDescriptorCount() == before);
}

TEST_CASE("releasing a loader closes its file") {
  WebFolder folder;
  folder.Add("a.txt", "abc");
  UrlPeer peer(folder.Access());
  int32_t loader = peer.CreateLoader();
  REQUIRE(peer.Open(loader, peer.CreateRequest("a.txt")) == PP_OK);
  CHECK(peer.host().state().memory().used_descriptors() == 1);
  // The module holds a single reference, so releasing it destroys the loader. The file must be let
  // go on this path too, without a call to Close.
  CHECK(PpbRpcClient::PPB_Core_ReleaseResource(peer.channel(), loader) ==
        SRPC_OK);
  CHECK(peer.host().state().memory().used_descriptors() == 0);
  CHECK_FALSE(peer.host().state().resources().Contains(loader));
}

TEST_CASE("open files are bounded by the module's descriptor limit") {
  WebFolder folder;
  folder.Add("a.txt", "abc");
  UrlPeer peer(folder.Access());
  int32_t result = PP_OK;
  uint32_t opened = 0;
  // Loaders are never closed, so each success holds one more descriptor. The bound on opened ends
  // the loop one past the limit if the host fails to enforce it, and the count check below then
  // reports it.
  while (result == PP_OK && opened <= kMaxModuleDescriptors) {
    int32_t loader = peer.CreateLoader();
    result = peer.Open(loader, peer.CreateRequest("a.txt"));
    if (result == PP_OK) ++opened;
  }
  CHECK(opened == kMaxModuleDescriptors);
  CHECK(result == PP_ERROR_NOMEMORY);
}

TEST_CASE("an allowed origin is fetched over HTTP, others are refused") {
  WebFolder served;
  const std::string body = Pattern(100000);
  served.Add("remote.bin", body);
  web_test::TestServer server(served.root());
  UrlAccess access;
  // Neither the page's port nor its folder offers anything, so the bytes can only have come from
  // the allowed origin.
  access.page_url = "http://127.0.0.1:1/page.html";
  access.web_root = "/nonexistent";
  access.allowed_origins = {server.origin()};
  UrlPeer peer(access);

  int32_t loader = peer.CreateLoader();
  REQUIRE(peer.Open(loader, peer.CreateRequest(server.origin() +
                                               "/remote.bin")) == PP_OK);
  int pieces = 0;
  CHECK(peer.ReadAll(loader, kMaxBodyPieceBytes, &pieces) == body);
  // 100000 bytes are more than one capped piece and at most two.
  CHECK(pieces == 2);
  int32_t response = peer.ResponseInfo(loader);
  CHECK(peer.StatusCode(response) == 200);
  CHECK(peer.StringProperty(response, PP_URLRESPONSEPROPERTY_URL) ==
        server.origin() + "/remote.bin");
  CHECK(peer.StringProperty(response, PP_URLRESPONSEPROPERTY_HEADERS)
            .find("Content-Length: 100000") != std::string::npos);

  loader = peer.CreateLoader();
  REQUIRE(peer.Open(loader, peer.CreateRequest(server.origin() +
                                               "/missing.bin")) == PP_OK);
  // A 404 from the server is a completed load: Open succeeds and the status is in the response,
  // just as for a missing file of the web folder.
  CHECK(peer.StatusCode(peer.ResponseInfo(loader)) == 404);

  // The same server under another name is another origin.
  loader = peer.CreateLoader();
  std::string other =
      "http://localhost:" + std::to_string(server.port()) + "/remote.bin";
  CHECK(peer.Open(loader, peer.CreateRequest(other)) == PP_ERROR_NOACCESS);
  // The page's own origin is served from its folder, missing here.
  loader = peer.CreateLoader();
  CHECK(peer.Open(loader, peer.CreateRequest("/a.txt")) == PP_OK);
  CHECK(peer.StatusCode(peer.ResponseInfo(loader)) == 404);
  CHECK(peer.host().state().faults().empty());
}

TEST_CASE("a module that ends in the middle of a fetch cancels it") {
  // A server that accepts and never answers.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  REQUIRE(listener >= 0);
  // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
  // reads it back for the origin. The system completes connections to a listening socket by
  // itself, so no accept call is needed for the fetch to connect and wait.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  REQUIRE(bind(listener, reinterpret_cast<sockaddr*>(&address),
               sizeof(address)) == 0);
  REQUIRE(listen(listener, 4) == 0);
  socklen_t length = sizeof(address);
  REQUIRE(getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                      &length) == 0);
  std::string origin =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  UrlAccess access;
  access.page_url = "http://127.0.0.1:1/page.html";
  access.allowed_origins = {origin};
  {
    UrlPeer peer(access);
    int32_t loader = peer.CreateLoader();
    int32_t answer = 0;
    // Calls the client directly because UrlPeer::Open would wait for a completion that cannot
    // come. The peer is destroyed while the fetch is still running. The listener stays open until
    // after that, since closing it earlier could end the fetch by itself.
    REQUIRE(PpbRpcClient::PPB_URLLoader_Open(
                peer.channel(), loader,
                peer.CreateRequest(origin + "/slow"), 1, &answer) == SRPC_OK);
    CHECK(answer == PP_OK_COMPLETIONPENDING);
    CHECK(peer.host().state().url().fetching());
  }
  // The fetch was cancelled and its thread joined with the module's state.
  close(listener);
}

TEST_CASE("without a page address nothing is loaded") {
  // The braces matter: with parentheses this line would declare a function. An empty page address
  // gives a relative URL nothing to resolve against, so Open is refused, without counting as a
  // fault.
  UrlPeer peer{UrlAccess()};
  int32_t loader = peer.CreateLoader();
  CHECK(peer.Open(loader, peer.CreateRequest("a.txt")) == PP_ERROR_NOACCESS);
  CHECK(peer.host().state().faults().empty());
}

}  // namespace
}  // namespace vesk_host

// The URL browser methods: loaders, request infos and response infos in the
// module's resource table, loads from the web folder or an allowed origin,
// bodies handed over in bounded pieces through completions.
#include "host/services/url_services.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <string>

#include "host/services/module_state.h"
#include "host/services/service_request.h"
#include "host/url/static_files.h"
#include "host/url/url_fetch.h"
#include "host/url/url_resolution.h"
#include "host/url/url_resources.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/c/ppb_url_response_info.h"
#include "ppapi/wire/var_wire.h"

namespace vesk_host {

namespace {

using vesk::ArgVector;
using vesk::RpcRecord;
using vesk::SrpcClosure;

// Fetches of allowed origins one module may have running at once, each on
// a thread of its own.
constexpr size_t kMaxRunningFetches = 8;

std::string Id(int32_t id) { return std::to_string(id); }

// This lookup and the two after it share one contract: null means the fault is already recorded,
// and the handler just returns. The shared pointer keeps the object alive for the rest of the
// handler, whatever happens to its table entry.
std::shared_ptr<UrlLoader> Loader(ServiceRequest* request, int32_t id) {
  std::shared_ptr<UrlLoader> loader =
      request->state().resources().GetUrlLoader(id);
  if (!loader) request->Fault(Id(id) + " is not a URL loader");
  return loader;
}

std::shared_ptr<UrlRequestInfo> RequestInfo(ServiceRequest* request,
                                            int32_t id) {
  std::shared_ptr<UrlRequestInfo> info =
      request->state().resources().GetUrlRequest(id);
  if (!info) request->Fault(Id(id) + " is not a URL request info");
  return info;
}

std::shared_ptr<UrlResponseInfo> ResponseInfo(ServiceRequest* request,
                                              int32_t id) {
  std::shared_ptr<UrlResponseInfo> info =
      request->state().resources().GetUrlResponse(id);
  if (!info) request->Fault(Id(id) + " is not a URL response info");
  return info;
}

// Takes the result of one of the table's Add methods, where 0 means that nothing was stored. The
// output is written only for a real id, and without Succeed() the request ends in an error.
void AnswerNew(ServiceRequest* request, int32_t resource, vesk::SrpcArg* out) {
  if (resource == 0) {
    request->Fault("too many resources");
    return;
  }
  out->value.i = resource;
  request->Succeed();
}

bool IsTokenCharacter(char c) {
  // The cast matters because isalnum is undefined for negative values, which a plain char can
  // hold. Space and colon are not in the set, so a line such as "Name : value" is refused.
  return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '#' || c == '$' || c == '%' ||
         c == '&' || c == '\'' || c == '*' || c == '+' || c == '^' ||
         c == '`' || c == '|' || c == '~';
}

// Only upper-case ASCII letters pass, and nothing is converted: "get" is refused. Later code can
// therefore compare with "GET" and "HEAD" exactly, and the method cannot carry a space or line
// break into a request.
bool IsMethod(const std::string& method) {
  if (method.empty() || method.size() > kMaxUrlMethodBytes) return false;
  for (char c : method) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// "Name: value" lines joined by '\n' (a final '\n' allowed), printable
// values, and none of the headers the host writes itself.
bool AreRequestHeaders(const std::string& text) {
  if (text.size() > kMaxUrlRequestHeaderBytes) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without '\n' runs to the end of the text, and the step past |end| then stops the
    // loop. After a final '\n' the start equals the size, which also stops it. An empty line in
    // between, as in "A: 1\n\nB: 2", has no colon and is refused.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name;
    for (size_t i = 0; i < colon; ++i) {
      if (!IsTokenCharacter(line[i])) return false;
      // Names are folded to lower case so that "Host" and "HOST" both match the list below.
      name.push_back(
          static_cast<char>(tolower(static_cast<unsigned char>(line[i]))));
    }
    for (size_t i = colon + 1; i < line.size(); ++i) {
      // Read as unsigned, bytes from 0x80 up pass; as a negative char they would count as control
      // characters. A carriage return is 0x0d and is refused, so a value cannot start another
      // header line.
      unsigned char c = static_cast<unsigned char>(line[i]);
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    // A second Content-Length or a Transfer-Encoding from the module could contradict the length
    // of the body that is sent.
    if (name == "host" || name == "content-length" || name == "connection" ||
        name == "transfer-encoding" || name == "upgrade" ||
        name == "expect" || name == "te" || name == "trailer") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Builds a response that did not come from a server. Status 404 with reason "Not Found" gives the
// line "HTTP/1.1 404 Not Found". |headers| holds lines joined by '\n' without a final one.
std::shared_ptr<UrlResponseInfo> MakeResponse(const std::string& url,
                                              int32_t status,
                                              const char* reason,
                                              const std::string& headers) {
  auto response = std::make_shared<UrlResponseInfo>();
  response->url = url;
  response->status_code = status;
  response->status_line =
      "HTTP/1.1 " + std::to_string(status) + " " + reason;
  response->headers = headers;
  return response;
}

// Opens |loader| on the web folder file |decision| names. Returns the
// result Open completes with.
int32_t OpenFromWebFolder(ModuleState* state, UrlLoader* loader,
                          const UrlRequestInfo& info,
                          const UrlDecision& decision) {
  const std::string url = decision.url.Spec();
  // An HTTP error is still a completed load: the module gets PP_OK and reads 405 or 404 from the
  // response. In this function only the descriptor limit makes the load itself fail.
  if (info.method != "GET" && info.method != "HEAD") {
    loader->OpenWithBody(
        MakeResponse(url, 405, "Method Not Allowed", "Allow: GET, HEAD"),
        std::string());
    return PP_OK;
  }
  StaticFile file =
      ResolveStaticFile(state->url().access().web_root, decision.url.Target());
  // Every status but 200 becomes the same 404, so the module cannot tell why a file was not
  // served.
  if (file.status != 200) {
    loader->OpenWithBody(
        MakeResponse(url, 404, "Not Found",
                     "Content-Type: text/plain; charset=utf-8\n"
                     "Content-Length: 0"),
        std::string());
    return PP_OK;
  }
  // The descriptor is counted before the file is opened. From here on, each path that does not
  // hand the file to the loader must give the count back, or the module would lose part of its
  // allowance for good.
  if (!state->memory().TakeDescriptor()) {
    state->url().ReportRefusal(url, "the module holds too many descriptors");
    loader->set_state(UrlLoader::State::kFailed);
    return PP_ERROR_NOMEMORY;
  }
  // Non-blocking, so that a FIFO swapped in since the check cannot hold
  // the thread; only a regular file is read.
  vesk::ScopedDescriptor desc(
      open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info_stat;
  // The checks use the open descriptor, not the path, so they describe the very file that will be
  // read even if the name is replaced meanwhile. With O_NOFOLLOW a symbolic link as the last path
  // component fails to open and ends here as a 404.
  if (!desc.valid() || fstat(desc.desc(), &info_stat) != 0 ||
      !S_ISREG(info_stat.st_mode)) {
    // |desc| closes itself when it goes out of scope, but the count has to be returned by hand.
    state->memory().ReturnDescriptor();
    loader->OpenWithBody(MakeResponse(url, 404, "Not Found",
                                      "Content-Length: 0"),
                         std::string());
    return PP_OK;
  }
  // The size comes from the same fstat as the type check, so the Content-Length header and the
  // length given to the loader agree.
  int64_t size = static_cast<int64_t>(info_stat.st_size);
  std::string headers = "Content-Type: " + file.content_type +
                        "\nContent-Length: " + std::to_string(size);
  auto response = MakeResponse(url, 200, "OK", headers);
  // HEAD reports the file's real length with no body: a file of 1200 bytes gives "Content-Length:
  // 1200" and nothing to read. The file is not needed any more, so its count goes back.
  if (info.method == "HEAD") {
    state->memory().ReturnDescriptor();
    loader->OpenWithBody(std::move(response), std::string());
    return PP_OK;
  }
  // Ownership of the descriptor moves to the loader, and this is the one path on which the count
  // stays taken.
  loader->OpenWithFile(std::move(response), std::move(desc), size);
  return PP_OK;
}

}  // namespace

void ServeURLLoaderCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                          SrpcClosure* done) {
  ServiceRequest request("URLLoader_Create", rpc, out, done);
  if (!request.KnownInstance(in[0]->value.i)) return;
  ModuleState& state = request.state();
  AnswerNew(&request,
            state.resources().AddUrlLoader(
                std::make_shared<UrlLoader>(&state.memory())),
            out[0]);
}

void ServeURLLoaderIsURLLoader(RpcRecord* rpc, ArgVector in, ArgVector out,
                               SrpcClosure* done) {
  ServiceRequest request("URLLoader_IsURLLoader", rpc, out, done);
  // An id that is unknown or of another kind is a valid question with the answer 0, so the table
  // is asked directly and no fault is recorded.
  out[0]->value.i =
      request.state().resources().GetUrlLoader(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

// Starts a load and reports in two stages. The direct answer is PP_OK_COMPLETIONPENDING even when
// the outcome is already known, and the outcome itself arrives with the completion for
// |callback_id|. A loader used before is the exception: it gets its error directly and no
// completion is queued.
void ServeURLLoaderOpen(RpcRecord* rpc, ArgVector in, ArgVector out,
                        SrpcClosure* done) {
  ServiceRequest request("URLLoader_Open", rpc, out, done);
  std::shared_ptr<UrlLoader> loader = Loader(&request, in[0]->value.i);
  if (!loader) return;
  std::shared_ptr<UrlRequestInfo> info = RequestInfo(&request, in[1]->value.i);
  if (!info) return;
  int32_t callback_id = in[2]->value.i;
  if (loader->state() != UrlLoader::State::kNew) {
    // One load per loader, as a browser allows.
    out[0]->value.i = PP_ERROR_INPROGRESS;
    request.Succeed();
    return;
  }
  ModuleState& state = request.state();
  UrlState& url_state = state.url();
  UrlDecision decision = DecideUrl(url_state.access(), info->url);
  int32_t result = PP_OK;
  if (decision.source == UrlSource::kRefused) {
    url_state.ReportRefusal(info->url, decision.refusal);
    // A refused loader is used up: its state is no longer kNew, so a second Open on it answers
    // PP_ERROR_INPROGRESS.
    loader->set_state(UrlLoader::State::kFailed);
    result = PP_ERROR_NOACCESS;
  } else if (decision.source == UrlSource::kWebFolder) {
    result = OpenFromWebFolder(&state, loader.get(), *info, decision);
  } else if (url_state.running_fetches() >= kMaxRunningFetches) {
    // The limit is tested after the web folder case, so files from the folder load even while 8
    // fetches run. A ninth fetch is refused, not queued.
    url_state.ReportRefusal(info->url, "too many loads running at once");
    loader->set_state(UrlLoader::State::kFailed);
    result = PP_ERROR_NOQUOTA;
  } else {
    FetchRequest fetch;
    // Host, port and target come from the URL that DecideUrl judged, not from the text in |info|,
    // so the address that was allowed is the one fetched.
    fetch.host = decision.url.host;
    fetch.port = decision.url.port;
    fetch.target = decision.url.Target();
    fetch.method = info->method;
    fetch.headers = info->headers;
    fetch.body = info->body;
    loader->StartFetch(std::unique_ptr<UrlFetch>(new UrlFetch(fetch)));
    loader->set_record_download_progress(info->record_download_progress);
    // This path returns without QueueCompletion. The callback is passed to Watch along with the
    // loader, and queueing a completion here as well would answer it twice.
    url_state.Watch(callback_id, loader, decision.url.Spec());
    out[0]->value.i = PP_OK_COMPLETIONPENDING;
    request.Succeed();
    return;
  }
  loader->set_record_download_progress(info->record_download_progress);
  // Refusals, the fetch limit and web folder loads meet here. A folder load that ended in a 404
  // response still completes with PP_OK, since |result| describes the load and not the HTTP
  // status.
  state.QueueCompletion(callback_id, result, std::string(), nullptr);
  out[0]->value.i = PP_OK_COMPLETIONPENDING;
  request.Succeed();
}

void ServeURLLoaderFollowRedirect(RpcRecord* rpc, ArgVector in, ArgVector out,
                                  SrpcClosure* done) {
  ServiceRequest request("URLLoader_FollowRedirect", rpc, out, done);
  if (!Loader(&request, in[0]->value.i)) return;
  // Loads never stop at a redirect here: a redirect is the response.
  out[0]->value.i = PP_ERROR_FAILED;
  request.Succeed();
}

void ServeURLLoaderGetUploadProgress(RpcRecord* rpc, ArgVector in,
                                     ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLLoader_GetUploadProgress", rpc, out, done);
  if (!Loader(&request, in[0]->value.i)) return;
  out[0]->value.l = 0;
  out[1]->value.l = 0;
  out[2]->value.i = 0;  // upload progress is not recorded
  request.Succeed();
}

void ServeURLLoaderGetDownloadProgress(RpcRecord* rpc, ArgVector in,
                                       ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLLoader_GetDownloadProgress", rpc, out, done);
  std::shared_ptr<UrlLoader> loader = Loader(&request, in[0]->value.i);
  if (!loader) return;
  // Numbers are given only if the request asked for progress and the loader is open. Otherwise
  // both are 0 and the last output is 0, which tells the module not to take them for a real count.
  bool known = loader->record_download_progress() &&
               loader->state() == UrlLoader::State::kOpen;
  out[0]->value.l = known ? loader->bytes_received() : 0;
  out[1]->value.l = known ? loader->total_bytes() : 0;
  out[2]->value.i = known ? 1 : 0;
  request.Succeed();
}

void ServeURLLoaderGetResponseInfo(RpcRecord* rpc, ArgVector in, ArgVector out,
                                   SrpcClosure* done) {
  ServiceRequest request("URLLoader_GetResponseInfo", rpc, out, done);
  std::shared_ptr<UrlLoader> loader = Loader(&request, in[0]->value.i);
  if (!loader) return;
  out[0]->value.i = 0;
  const std::shared_ptr<UrlResponseInfo>& response = loader->response();
  if (!response) {
    request.Succeed();  // no response yet: 0, as a browser answers
    return;
  }
  ResourceTable& resources = request.state().resources();
  int32_t id = loader->response_id();
  // The remembered id is compared by object too, because the module may have released it. Say the
  // first call gives id 7: a second call gives 7 again with two references. Once both are released
  // the lookup finds nothing, and the next call stores the response under a new id.
  if (id != 0 && resources.GetUrlResponse(id) == response) {
    // The same resource again, with one more reference.
    if (!resources.AddRef(id)) {
      request.Fault("too many references to resource " + Id(id));
      return;
    }
  } else {
    // A new entry starts with one reference, so each successful call gives the module exactly one
    // on either branch.
    id = resources.AddUrlResponse(response);
    if (id == 0) {
      request.Fault("too many resources");
      return;
    }
    loader->set_response_id(id);
  }
  out[0]->value.i = id;
  request.Succeed();
}

void ServeURLLoaderReadResponseBody(RpcRecord* rpc, ArgVector in,
                                    ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLLoader_ReadResponseBody", rpc, out, done);
  std::shared_ptr<UrlLoader> loader = Loader(&request, in[0]->value.i);
  if (!loader) return;
  int32_t max_bytes = in[1]->value.i;
  int32_t callback_id = in[2]->value.i;
  out[0]->value.count = 0;  // the bytes come with the completion
  // These errors go in the second output while the call itself succeeds, and no completion is
  // queued for them. The state is tested first, so a loader that is not open answers
  // PP_ERROR_FAILED even for a bad size.
  if (loader->state() != UrlLoader::State::kOpen) {
    out[1]->value.i = PP_ERROR_FAILED;
  } else if (loader->read_pending()) {
    out[1]->value.i = PP_ERROR_INPROGRESS;
  } else if (max_bytes <= 0) {
    out[1]->value.i = PP_ERROR_BADARGUMENT;
  } else {
    std::string bytes;
    // The piece is taken from the loader now and travels with the completion. The pending flag
    // refuses another read until that completion has cleared it, so one loader has at most one
    // piece under way.
    int32_t result = loader->ReadPiece(max_bytes, &bytes);
    loader->set_read_pending(true);
    // A weak pointer keeps a waiting completion from holding on to a loader the module has
    // released. If the loader is gone by then, there is no flag left to clear.
    std::weak_ptr<UrlLoader> weak = loader;
    request.state().QueueCompletion(callback_id, result, std::move(bytes),
                                    [weak] {
                                      if (auto reader = weak.lock()) {
                                        reader->set_read_pending(false);
                                      }
                                    });
    out[1]->value.i = PP_OK_COMPLETIONPENDING;
  }
  request.Succeed();
}

void ServeURLLoaderFinishStreamingToFile(RpcRecord* rpc, ArgVector in,
                                         ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLLoader_FinishStreamingToFile", rpc, out, done);
  if (!Loader(&request, in[0]->value.i)) return;
  // Bodies are never streamed to files (the property cannot be set).
  out[0]->value.i = PP_ERROR_FAILED;
  request.Succeed();
}

void ServeURLLoaderClose(RpcRecord* rpc, ArgVector in, ArgVector out,
                         SrpcClosure* done) {
  ServiceRequest request("URLLoader_Close", rpc, out, done);
  std::shared_ptr<UrlLoader> loader = Loader(&request, in[0]->value.i);
  if (!loader) return;
  // Closing leaves the table entry alone: the id still names this loader until its references are
  // released.
  loader->Close();
  request.Succeed();
}

void ServeURLRequestInfoCreate(RpcRecord* rpc, ArgVector in, ArgVector out,
                               SrpcClosure* done) {
  ServiceRequest request("URLRequestInfo_Create", rpc, out, done);
  if (!request.KnownInstance(in[0]->value.i)) return;
  AnswerNew(&request,
            request.state().resources().AddUrlRequest(
                std::make_shared<UrlRequestInfo>()),
            out[0]);
}

void ServeURLRequestInfoIsURLRequestInfo(RpcRecord* rpc, ArgVector in,
                                         ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLRequestInfo_IsURLRequestInfo", rpc, out, done);
  out[0]->value.i =
      request.state().resources().GetUrlRequest(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

// Bad input is answered in two ways. Bytes that are not one var, or an unknown property, are a
// fault and fail the call. A known property with a value of the wrong type or form answers 0, and
// the request info keeps its old value.
void ServeURLRequestInfoSetProperty(RpcRecord* rpc, ArgVector in,
                                    ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLRequestInfo_SetProperty", rpc, out, done);
  std::shared_ptr<UrlRequestInfo> info = RequestInfo(&request, in[0]->value.i);
  if (!info) return;
  int32_t property = in[1]->value.i;
  ppapi_wire::WireVar var = ppapi_wire::WireUndefinedVar();
  uint32_t size = 0;
  const char* bytes = static_cast<const char*>(in[2]->data);
  // The var has to fill the array exactly: 12 bytes of which the var uses 8 are refused. The empty
  // array is caught before the decoder is asked.
  if (in[2]->value.count == 0 ||
      !ppapi_wire::DecodeWireVar(bytes, in[2]->value.count, &var, &size) ||
      size != in[2]->value.count) {
    request.Fault("a value that is not one encoded var");
    return;
  }
  std::string text;
  bool is_string = var.type == ppapi_wire::kWireString;
  // The length is passed along, so a zero byte inside the string does not cut it short before the
  // checks below see it.
  if (is_string) text.assign(var.string_bytes, var.string_length);
  bool is_bool = var.type == ppapi_wire::kWireBool;
  // |flag| is also false for values that are not bools, so each case must test |is_bool| as well.
  bool flag = is_bool && var.as_bool == 1;
  bool accepted = false;
  switch (property) {
    case PP_URLREQUESTPROPERTY_URL:
      // Only the size is checked here. Whether the module may load the URL is decided when a
      // loader opens it.
      accepted = is_string && !text.empty() && text.size() <= kMaxUrlBytes;
      if (accepted) info->url = text;
      break;
    case PP_URLREQUESTPROPERTY_METHOD:
      accepted = is_string && IsMethod(text);
      if (accepted) info->method = text;
      break;
    case PP_URLREQUESTPROPERTY_HEADERS:
      accepted = is_string && AreRequestHeaders(text);
      if (accepted) info->headers = text;
      break;
    // False is accepted because it matches what the host does, while true answers 0.
    case PP_URLREQUESTPROPERTY_STREAMTOFILE:
      // Bodies are only handed over through ReadResponseBody.
      accepted = is_bool && !flag;
      break;
    case PP_URLREQUESTPROPERTY_FOLLOWREDIRECTS:
      accepted = is_bool;
      if (accepted) info->follow_redirects = flag;
      break;
    case PP_URLREQUESTPROPERTY_RECORDDOWNLOADPROGRESS:
      accepted = is_bool;
      if (accepted) info->record_download_progress = flag;
      break;
    case PP_URLREQUESTPROPERTY_RECORDUPLOADPROGRESS:
      accepted = is_bool;
      if (accepted) info->record_upload_progress = flag;
      break;
    default:
      request.Fault("unknown request property " + Id(property));
      return;
  }
  out[0]->value.i = accepted ? 1 : 0;
  request.Succeed();
}

void ServeURLRequestInfoAppendDataToBody(RpcRecord* rpc, ArgVector in,
                                         ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLRequestInfo_AppendDataToBody", rpc, out, done);
  std::shared_ptr<UrlRequestInfo> info = RequestInfo(&request, in[0]->value.i);
  if (!info) return;
  uint32_t count = in[1]->value.count;
  // Comparing with the room left avoids a sum that could overflow. It relies on the body not being
  // longer than the limit, which this check keeps true. With 10 bytes left, 11 are refused whole
  // and the body stays unchanged; an empty array fits even in a full body.
  bool fits = count <= kMaxUrlRequestBodyBytes - info->body.size();
  if (fits && count > 0) {
    info->body.append(static_cast<const char*>(in[1]->data), count);
  }
  out[0]->value.i = fits ? 1 : 0;
  request.Succeed();
}

void ServeURLRequestInfoAppendFileToBody(RpcRecord* rpc, ArgVector in,
                                         ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLRequestInfo_AppendFileToBody", rpc, out, done);
  // The id is still checked, so a wrong one is a fault and not just a 0.
  if (!RequestInfo(&request, in[0]->value.i)) return;
  out[0]->value.i = 0;  // the host hands out no file references
  request.Succeed();
}

void ServeURLResponseInfoIsURLResponseInfo(RpcRecord* rpc, ArgVector in,
                                           ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLResponseInfo_IsURLResponseInfo", rpc, out, done);
  out[0]->value.i =
      request.state().resources().GetUrlResponse(in[0]->value.i) ? 1 : 0;
  request.Succeed();
}

void ServeURLResponseInfoGetProperty(RpcRecord* rpc, ArgVector in,
                                     ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLResponseInfo_GetProperty", rpc, out, done);
  std::shared_ptr<UrlResponseInfo> response =
      ResponseInfo(&request, in[0]->value.i);
  if (!response) return;
  int32_t property = in[1]->value.i;
  // String properties set |text| and the status code sets |var|. The redirect method sets neither,
  // so the undefined var is what gets encoded. |text| points into |response|, which this handler
  // keeps alive until the encoding is done.
  const std::string* text = nullptr;
  ppapi_wire::WireVar var = ppapi_wire::WireUndefinedVar();
  switch (property) {
    case PP_URLRESPONSEPROPERTY_URL:
      text = &response->url;
      break;
    case PP_URLRESPONSEPROPERTY_REDIRECTURL:
      text = &response->redirect_url;
      break;
    case PP_URLRESPONSEPROPERTY_REDIRECTMETHOD:
      // Redirects are the response here and never followed.
      break;
    case PP_URLRESPONSEPROPERTY_STATUSCODE:
      var = ppapi_wire::WireInt32Var(response->status_code);
      break;
    case PP_URLRESPONSEPROPERTY_STATUSLINE:
      text = &response->status_line;
      break;
    case PP_URLRESPONSEPROPERTY_HEADERS:
      text = &response->headers;
      break;
    default:
      request.Fault("unknown response property " + Id(property));
      return;
  }
  if (text != nullptr) {
    // An empty string var has no bytes to point at.
    var = text->empty() ? ppapi_wire::WireStringVar("", 0)
                        : ppapi_wire::WireStringVar(
                              text->data(), static_cast<uint32_t>(text->size()));
  }
  uint32_t size = 0;
  // The room comes from request.capacity(), because the Reply has already zeroed the count in the
  // output record. The count is set again only after the encoding worked, so a failed call sends
  // no partial bytes.
  if (!ppapi_wire::EncodeWireVar(var, static_cast<char*>(out[0]->data),
                                 request.capacity(0), &size)) {
    request.Fault("room for " + Id(static_cast<int32_t>(request.capacity(0))) +
                  " bytes, too few for the property");
    return;
  }
  out[0]->value.count = size;
  request.Succeed();
}

void ServeURLResponseInfoGetBodyAsFileRef(RpcRecord* rpc, ArgVector in,
                                          ArgVector out, SrpcClosure* done) {
  ServiceRequest request("URLResponseInfo_GetBodyAsFileRef", rpc, out, done);
  if (!ResponseInfo(&request, in[0]->value.i)) return;
  out[0]->value.i = 0;  // bodies are never streamed to files
  request.Succeed();
}

}  // namespace vesk_host

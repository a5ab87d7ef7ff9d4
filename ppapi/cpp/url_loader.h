// pp::URLLoader: a wrapper of a browser URL loader resource, which opens a
// request and reads the response body in pieces.
#ifndef PPAPI_CPP_URL_LOADER_H_
#define PPAPI_CPP_URL_LOADER_H_

#include <cstdint>

#include "ppapi/c/pp_resource.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/url_response_info.h"

namespace pp {

class Instance;
class URLRequestInfo;

class URLLoader : public Resource {
 public:
  URLLoader() = default;
  // Adds its own reference to |resource|; the caller keeps its own.
  explicit URLLoader(PP_Resource resource) : Resource(resource) {}
  // Asks the browser for a new loader; null when it refuses or the
  // interface is missing.
  explicit URLLoader(const Instance& instance);
  explicit URLLoader(Instance* instance);
  URLLoader(const URLLoader& other) = default;
  URLLoader& operator=(const URLLoader& other) = default;
  ~URLLoader() override = default;

  // The asynchronous operations return the browser's answer (usually
  // PP_OK_COMPLETIONPENDING, after which |cc| runs with the result), or
  // PP_ERROR_NOINTERFACE (-6) without running |cc| when the interface is
  // missing.
  int32_t Open(const URLRequestInfo& request_info,
               const CompletionCallback& cc);
  int32_t FollowRedirect(const CompletionCallback& cc);
  // |buffer| (|bytes_to_read| bytes) must stay valid until |cc| has run; the
  // result is the number of bytes read, 0 at the end of the body.
  int32_t ReadResponseBody(char* buffer, int32_t bytes_to_read,
                           const CompletionCallback& cc);
  int32_t FinishStreamingToFile(const CompletionCallback& cc);

  // False, with the outputs unwritten, when the interface is missing.
  bool GetUploadProgress(int64_t* bytes_sent,
                         int64_t* total_bytes_to_be_sent) const;
  bool GetDownloadProgress(int64_t* bytes_received,
                           int64_t* total_bytes_to_be_received) const;

  // The response once Open has completed; null before, or when the
  // interface is missing.
  URLResponseInfo GetResponseInfo() const;

  void Close();
};

}  // namespace pp

#endif  // PPAPI_CPP_URL_LOADER_H_

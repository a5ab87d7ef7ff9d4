// One HTTP request to an origin the user allowed, made on a thread of its
// own so that a slow or silent server never holds up the module: plain
// http only, the whole exchange bounded in time, the response's header
// and body bounded in size. The loader that owns it polls done() on the
// main thread and takes the result once; destroying it cancels the
// exchange and joins the thread at once.
#ifndef HOST_URL_URL_FETCH_H_
#define HOST_URL_URL_FETCH_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vesk_host {

// A response body longer than this fails the load.
constexpr uint64_t kMaxFetchBodyBytes = 8u << 20;
// A response header block longer than this fails the load.
constexpr uint32_t kMaxFetchHeaderBytes = 16384;
// The whole exchange (name lookup, connection, request, response).
constexpr int kFetchTimeoutMs = 15000;

struct FetchRequest {
  std::string host;
  int port = 80;
  std::string target;   // path and query
  std::string method;   // checked token
  std::string headers;  // checked "Name: value" lines joined by '\n'
  std::string body;
};

struct FetchResult {
  bool ok = false;
  std::string error;  // when not ok
  int32_t status_code = 0;
  std::string status_line;
  std::string headers;  // "Name: value" lines joined by '\n'
  std::string location;  // the Location header of a redirect
  std::string body;
};

class UrlFetch {
 public:
  // Starts the exchange on a new thread.
  explicit UrlFetch(FetchRequest request, int timeout_ms = kFetchTimeoutMs);
  ~UrlFetch();
  UrlFetch(const UrlFetch&) = delete;
  UrlFetch& operator=(const UrlFetch&) = delete;

  bool done() const { return done_.load(std::memory_order_acquire); }
  // The result, once done() (a failure otherwise).
  FetchResult TakeResult();

 private:
  struct Exchange;
  std::shared_ptr<Exchange> exchange_;
  std::atomic<bool> done_{false};
  FetchResult result_;
  std::thread thread_;
};

}  // namespace vesk_host

#endif  // HOST_URL_URL_FETCH_H_

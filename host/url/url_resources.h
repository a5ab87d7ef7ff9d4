// The browser-side objects behind the module's URL resources: request infos
// (what to load), response infos (status and headers of a response) and
// loaders (one load, its response and the body read from it in pieces).
// Main thread only, except where a fetch of an allowed origin says so.
#ifndef HOST_URL_URL_RESOURCES_H_
#define HOST_URL_URL_RESOURCES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/base/memory_budget.h"
#include "host/url/url_fetch.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

// The most bytes one ReadResponseBody hands over, however many the module
// asks for: a piece is read and held in memory until it is delivered.
constexpr int32_t kMaxBodyPieceBytes = 65536;
// The longest method, header block and request body a module may set.
constexpr size_t kMaxUrlMethodBytes = 16;
constexpr size_t kMaxUrlRequestHeaderBytes = 8192;
constexpr size_t kMaxUrlRequestBodyBytes = 65536;

struct UrlRequestInfo {
  std::string url;
  std::string method = "GET";
  std::string headers;  // "Name: value" lines joined by '\n'
  std::string body;
  bool follow_redirects = true;
  bool record_download_progress = false;
  bool record_upload_progress = false;
};

struct UrlResponseInfo {
  std::string url;
  int32_t status_code = 0;
  std::string status_line;  // "HTTP/1.1 200 OK"
  std::string headers;      // "Name: value" lines joined by '\n'
  std::string redirect_url;
};

class UrlLoader {
 public:
  enum class State {
    kNew,      // not opened yet
    kOpening,  // a fetch runs; Open completes when it ends
    kOpen,     // the response is there; the body can be read
    kFailed,   // Open failed
    kClosed,   // closed by the module
  };

  // |budget| counts the descriptor of an opened file; it must outlive the
  // loader.
  explicit UrlLoader(MemoryBudget* budget) : budget_(budget) {}
  ~UrlLoader();
  UrlLoader(const UrlLoader&) = delete;
  UrlLoader& operator=(const UrlLoader&) = delete;

  State state() const { return state_; }
  void set_state(State state) { state_ = state; }
  const std::shared_ptr<UrlResponseInfo>& response() const {
    return response_;
  }
  // The response resource last handed to the module (it may be gone).
  int32_t response_id() const { return response_id_; }
  void set_response_id(int32_t id) { response_id_ = id; }
  bool record_download_progress() const { return record_download_progress_; }
  void set_record_download_progress(bool record) {
    record_download_progress_ = record;
  }

  // The body is read from |file| (owned from now on; its descriptor was
  // taken from the budget) of |size| bytes.
  void OpenWithFile(std::shared_ptr<UrlResponseInfo> response,
                    vesk::ScopedDescriptor file, int64_t size);
  // The body is |body| (empty for a response without one).
  void OpenWithBody(std::shared_ptr<UrlResponseInfo> response,
                    std::string body);
  // Starts fetching from an allowed origin on another thread.
  void StartFetch(std::unique_ptr<UrlFetch> fetch) {
    fetch_ = std::move(fetch);
    state_ = State::kOpening;
  }
  UrlFetch* fetch() { return fetch_.get(); }
  // Takes the finished fetch's result: the loader opens with its response
  // (for |url|), or fails with |error| set. Returns the result Open
  // completes with.
  int32_t FinishFetch(const std::string& url, std::string* error);

  // Reads the next piece of the body, at most |max_bytes| (and at most
  // kMaxBodyPieceBytes) into |bytes|. Returns the byte count (0 at the end)
  // or a negative error.
  int32_t ReadPiece(int32_t max_bytes, std::string* bytes);

  // Closes the body; later reads fail.
  void Close();

  // A read was queued and not yet delivered: one at a time.
  bool read_pending() const { return read_pending_; }
  void set_read_pending(bool pending) { read_pending_ = pending; }

  int64_t bytes_received() const { return offset_; }
  int64_t total_bytes() const { return size_; }

 private:
  void ReleaseFile();

  MemoryBudget* budget_;
  State state_ = State::kNew;
  std::shared_ptr<UrlResponseInfo> response_;
  int32_t response_id_ = 0;
  bool record_download_progress_ = false;
  vesk::ScopedDescriptor file_;
  std::string body_;
  bool from_file_ = false;
  int64_t size_ = 0;
  int64_t offset_ = 0;
  bool read_pending_ = false;
  std::unique_ptr<UrlFetch> fetch_;
};

}  // namespace vesk_host

#endif  // HOST_URL_URL_RESOURCES_H_

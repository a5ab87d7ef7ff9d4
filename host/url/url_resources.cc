// URL loaders: the body of an opened load, read in bounded pieces.
#include "host/url/url_resources.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "ppapi/c/pp_errors.h"

namespace vesk_host {

// Serves a response body from an open file or from memory through one pair of counters, size_ and
// offset_, so reading and progress work alike for both. A load opens directly or by way of a
// finished fetch, and ReadPiece works only while the state is kOpen. Destruction has to release
// just the file by hand, because the budget must get its descriptor back.
UrlLoader::~UrlLoader() { ReleaseFile(); }

void UrlLoader::ReleaseFile() {
  // Close and the destructor both come here; this check keeps one descriptor from being returned
  // to the budget twice.
  if (!file_.valid()) return;
  file_.Reset();
  budget_->ReturnDescriptor();
}

void UrlLoader::OpenWithFile(std::shared_ptr<UrlResponseInfo> response,
                             vesk::ScopedDescriptor file, int64_t size) {
  response_ = std::move(response);
  file_ = std::move(file);
  from_file_ = true;
  size_ = size;
  offset_ = 0;
  state_ = State::kOpen;
}

void UrlLoader::OpenWithBody(std::shared_ptr<UrlResponseInfo> response,
                             std::string body) {
  response_ = std::move(response);
  body_ = std::move(body);
  from_file_ = false;
  size_ = static_cast<int64_t>(body_.size());
  offset_ = 0;
  state_ = State::kOpen;
}

int32_t UrlLoader::FinishFetch(const std::string& url, std::string* error) {
  FetchResult result = fetch_->TakeResult();
  fetch_.reset();
  if (!result.ok) {
    state_ = State::kFailed;
    *error = result.error;
    return PP_ERROR_FAILED;
  }
  auto response = std::make_shared<UrlResponseInfo>();
  response->url = url;
  response->status_code = result.status_code;
  response->status_line = result.status_line;
  response->headers = result.headers;
  // A redirect opens like any other response, with its body; only the target is added.
  if (result.status_code >= 300 && result.status_code < 400) {
    response->redirect_url = result.location;
  }
  OpenWithBody(std::move(response), std::move(result.body));
  return PP_OK;
}

int32_t UrlLoader::ReadPiece(int32_t max_bytes, std::string* bytes) {
  bytes->clear();
  if (state_ != State::kOpen) return PP_ERROR_FAILED;
  int64_t left = size_ - offset_;
  // With 100000 bytes in all and 65536 read, a request for 50000 gets the 34464 left. A negative
  // request counts as zero and returns 0.
  int64_t count = std::min<int64_t>(
      {left, static_cast<int64_t>(std::max(max_bytes, 0)),
       static_cast<int64_t>(kMaxBodyPieceBytes)});
  if (count <= 0) return 0;
  if (!from_file_) {
    bytes->assign(body_, static_cast<size_t>(offset_),
                  static_cast<size_t>(count));
    offset_ += count;
    return static_cast<int32_t>(count);
  }
  bytes->resize(static_cast<size_t>(count));
  ssize_t got;
  do {
    // The offset is passed explicitly, and offset_ moves only by what was really read, so a failed
    // read leaves the position unchanged.
    got = pread(file_.desc(), &(*bytes)[0], static_cast<size_t>(count),
                static_cast<off_t>(offset_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    bytes->clear();
    return PP_ERROR_FAILED;
  }
  // A file that shrank since it was opened ends early.
  bytes->resize(static_cast<size_t>(got));
  offset_ += got;
  if (got == 0) size_ = offset_;
  return static_cast<int32_t>(got);
}

void UrlLoader::Close() {
  ReleaseFile();
  body_.clear();
  body_.shrink_to_fit();
  // UrlState::Poll takes the missing fetch as the sign that the module closed the loader, and
  // completes Open as aborted.
  fetch_.reset();
  state_ = State::kClosed;
}

}  // namespace vesk_host

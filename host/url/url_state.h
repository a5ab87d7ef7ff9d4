// One module's URL loading state beside its resource table: what it may
// load, the fetches of allowed origins still running (their Open completes
// once they end), and the count of refusals reported so far. Main thread
// only; it ends with the module's BrowserHost, which cancels every fetch.
#ifndef HOST_URL_URL_STATE_H_
#define HOST_URL_URL_STATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/url/url_resolution.h"
#include "host/url/url_resources.h"

namespace vesk_host {

class UrlState {
 public:
  // Refusals printed on standard error; later ones are only counted.
  static constexpr int kMaxReportedRefusals = 8;

  struct FinishedOpen {
    int32_t callback_id;
    int32_t result;
    std::string error;  // why a fetch failed
  };

  UrlState(const UrlAccess& access, bool report_on_stderr)
      : access_(access), report_on_stderr_(report_on_stderr) {}
  UrlState(const UrlState&) = delete;
  UrlState& operator=(const UrlState&) = delete;

  const UrlAccess& access() const { return access_; }
  // Only until the first module call that loads: the page's address may be
  // learnt after the module was started.
  void set_page_url(const std::string& page_url) {
    access_.page_url = page_url;
  }

  // Completes Open with |callback_id| once |loader|'s fetch has ended.
  void Watch(int32_t callback_id, std::shared_ptr<UrlLoader> loader,
             std::string url);
  bool fetching() const { return !watched_.empty(); }
  size_t running_fetches() const { return watched_.size(); }
  // The Opens whose fetch has ended since the last poll; their loaders are
  // open or failed now.
  std::vector<FinishedOpen> Poll();

  // Prints why a load was refused (the first few times).
  void ReportRefusal(const std::string& url, const std::string& why);
  int refusals() const { return refusals_; }

 private:
  struct Watched {
    int32_t callback_id;
    std::shared_ptr<UrlLoader> loader;
    std::string url;
  };

  UrlAccess access_;
  bool report_on_stderr_;
  std::vector<Watched> watched_;
  int refusals_ = 0;
};

}  // namespace vesk_host

#endif  // HOST_URL_URL_STATE_H_

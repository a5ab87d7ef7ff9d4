// Watching fetches of allowed origins and reporting refused loads.
#include "host/url/url_state.h"

#include <cstdio>

#include "host/base/text_escape.h"
#include "ppapi/c/pp_errors.h"

namespace vesk_host {

// Keeps each Open whose fetch is still running in a list, holding a share of its loader so that it
// lives until the fetch is dealt with. Poll takes the ended ones off the list and returns their
// results for the caller to complete; failures also go through ReportRefusal.
void UrlState::Watch(int32_t callback_id, std::shared_ptr<UrlLoader> loader,
                     std::string url) {
  watched_.push_back(Watched{callback_id, std::move(loader), std::move(url)});
}

std::vector<UrlState::FinishedOpen> UrlState::Poll() {
  std::vector<FinishedOpen> finished;
  // The index advances only past entries that stay, since erasing moves the next one into the same
  // place.
  for (size_t i = 0; i < watched_.size();) {
    Watched& watched = watched_[i];
    UrlFetch* fetch = watched.loader->fetch();
    if (fetch != nullptr && !fetch->done()) {
      ++i;
      continue;
    }
    FinishedOpen open{watched.callback_id, 0, std::string()};
    if (fetch == nullptr) {
      // Closed by the module while fetching.
      open.result = PP_ERROR_ABORTED;
    } else {
      open.result = watched.loader->FinishFetch(watched.url, &open.error);
      if (!open.error.empty()) ReportRefusal(watched.url, open.error);
    }
    finished.push_back(std::move(open));
    watched_.erase(watched_.begin() + static_cast<ptrdiff_t>(i));
  }
  return finished;
}

void UrlState::ReportRefusal(const std::string& url, const std::string& why) {
  // Counting comes first, so silent refusals count too. The eighth is still printed, the ninth
  // prints the closing notice, and later ones print nothing.
  ++refusals_;
  if (!report_on_stderr_) return;
  if (refusals_ <= kMaxReportedRefusals) {
    fprintf(stderr, "vesk-host: the module's load of %s failed: %s\n",
            EscapeForTerminal(url.substr(0, 200)).c_str(),
            EscapeForTerminal(why).c_str());
  } else if (refusals_ == kMaxReportedRefusals + 1) {
    fprintf(stderr,
            "vesk-host: further failed loads of this module are not "
            "reported\n");
  }
}

}  // namespace vesk_host

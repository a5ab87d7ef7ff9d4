// Ends the embeds of closed page sockets without holding up the io thread:
// each embed is asked to shut its module down and is joined once its
// thread is done; a module that keeps its embed's thread busy past the
// grace period is killed.
#ifndef HOST_SERVER_EMBED_REAPER_H_
#define HOST_SERVER_EMBED_REAPER_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/server/embed.h"

namespace vesk_host {

class EmbedReaper {
 public:
  explicit EmbedReaper(int grace_ms);
  // Drains first (every adopted embed ends).
  ~EmbedReaper();
  EmbedReaper(const EmbedReaper&) = delete;
  EmbedReaper& operator=(const EmbedReaper&) = delete;

  // Any thread: asks |embed| to stop and ends it.
  void Adopt(std::shared_ptr<Embed> embed);
  // Waits until every embed adopted so far has ended.
  void Drain();
  size_t pending() const;

 private:
  struct Dying {
    std::shared_ptr<Embed> embed;
    std::chrono::steady_clock::time_point kill_at;
  };
  void Run();

  const int grace_ms_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Dying> dying_;  // guarded by mutex_
  bool quit_ = false;         // guarded by mutex_
  std::thread thread_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_EMBED_REAPER_H_

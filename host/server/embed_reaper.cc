// The reaper thread.
#include "host/server/embed_reaper.h"

namespace vesk_host {

// The thread starts inside this initializer list; thread_ is the class's last member, so the
// mutex, condition, list and flag that Run uses are built before it runs.
EmbedReaper::EmbedReaper(int grace_ms)
    : grace_ms_(grace_ms), thread_(&EmbedReaper::Run, this) {}

EmbedReaper::~EmbedReaper() {
  // Draining has to come before quit_ is set: Run's loop ends on quit_ without looking at dying_,
  // so embeds still listed then would not be waited for or killed.
  Drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EmbedReaper::Adopt(std::shared_ptr<Embed> embed) {
  embed->RequestStop();
  std::lock_guard<std::mutex> lock(mutex_);
  dying_.push_back(
      Dying{std::move(embed), std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(grace_ms_)});
  changed_.notify_all();
}

void EmbedReaper::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return dying_.empty(); });
}

size_t EmbedReaper::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dying_.size();
}

void EmbedReaper::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    // The timeout makes this a poll of finished() and of the kill times, so a kill can come about
    // 50 ms after its deadline.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
    std::vector<std::shared_ptr<Embed>> done;
    auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < dying_.size();) {
      Dying& dying = dying_[i];
      if (dying.embed->finished()) {
        done.push_back(std::move(dying.embed));
        // The next entry slides into index i, so i stays put.
        dying_.erase(dying_.begin() + static_cast<long>(i));
        continue;
      }
      // Again on every round: a module may only just have been started.
      if (now >= dying.kill_at) dying.embed->KillModule();
      ++i;
    }
    if (!done.empty()) {
      // Joined (and destroyed) without the lock: Adopt may be called
      // meanwhile.
      lock.unlock();
      for (auto& embed : done) embed->Join();
      done.clear();
      lock.lock();
      changed_.notify_all();
    }
  }
}

}  // namespace vesk_host

// The embeds the whole server runs at once. An embed holds an open slot
// from its start until its page closes it (or the page's socket closes);
// then the slot is free at once for another embed, while the module's
// shutdown goes on in the background (orderly, killed after the grace
// period). Modules still shutting down are bounded too, so that a page that
// opens and closes embeds in a loop cannot pile up dying modules.
#ifndef HOST_SERVER_EMBED_SLOTS_H_
#define HOST_SERVER_EMBED_SLOTS_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace vesk_host {

class EmbedSlots : public std::enable_shared_from_this<EmbedSlots> {
 public:
  // One embed's slot: open, then (after Close) ending, then free when
  // destroyed, which happens once the embed and its module are gone.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<EmbedSlots> slots);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // The embed was closed: its open slot is free, it counts as ending
    // until destroyed.
    void Close();

   private:
    std::shared_ptr<EmbedSlots> slots_;
    bool open_ = true;  // guarded by slots_->mutex_
  };

  static std::shared_ptr<EmbedSlots> Create(size_t max_open, size_t max_ending);

  // A slot for a new embed; null with |why| set when |max_open| embeds are
  // open, or when open and ending ones together reach both limits' sum.
  std::shared_ptr<Slot> Take(std::string* why);
  size_t open() const;
  size_t ending() const;

 private:
  EmbedSlots(size_t max_open, size_t max_ending);

  const size_t max_open_;
  const size_t max_ending_;
  mutable std::mutex mutex_;
  size_t open_ = 0;    // guarded by mutex_
  size_t ending_ = 0;  // guarded by mutex_
};

}  // namespace vesk_host

#endif  // HOST_SERVER_EMBED_SLOTS_H_

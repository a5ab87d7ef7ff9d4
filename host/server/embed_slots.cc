// Counting of open and ending embeds.
#include "host/server/embed_slots.h"

namespace vesk_host {

EmbedSlots::Slot::Slot(std::shared_ptr<EmbedSlots> slots)
    : slots_(std::move(slots)) {}

// Gives back whichever count the slot holds now, so one destroyed without Close frees an open
// place.
EmbedSlots::Slot::~Slot() {
  std::lock_guard<std::mutex> lock(slots_->mutex_);
  if (open_) {
    --slots_->open_;
  } else {
    --slots_->ending_;
  }
}

void EmbedSlots::Slot::Close() {
  std::lock_guard<std::mutex> lock(slots_->mutex_);
  // A repeated Close changes nothing; otherwise one embed would be moved between the counts twice.
  if (!open_) return;
  open_ = false;
  --slots_->open_;
  ++slots_->ending_;
}

std::shared_ptr<EmbedSlots> EmbedSlots::Create(size_t max_open,
                                               size_t max_ending) {
  // The constructor is private, which rules out make_shared; shared ownership is required because
  // Take calls shared_from_this.
  return std::shared_ptr<EmbedSlots>(new EmbedSlots(max_open, max_ending));
}

EmbedSlots::EmbedSlots(size_t max_open, size_t max_ending)
    : max_open_(max_open), max_ending_(max_ending) {}

std::shared_ptr<EmbedSlots::Slot> EmbedSlots::Take(std::string* why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ >= max_open_) {
      *why = "the host runs too many modules already (at most " +
             std::to_string(max_open_) + ")";
      return nullptr;
    }
    // Ending embeds may use unused open places: with limits 4 and 2, one open and four ending
    // still admits another, but one open and five ending does not.
    if (open_ + ending_ >= max_open_ + max_ending_) {
      *why =
          "too many modules of closed embeds are still shutting down (at "
          "most " +
          std::to_string(max_ending_) + "); try again shortly";
      return nullptr;
    }
    // Counted under the same lock as the checks, so two threads can't both take the last place.
    ++open_;
  }
  return std::make_shared<Slot>(shared_from_this());
}

size_t EmbedSlots::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

size_t EmbedSlots::ending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ending_;
}

}  // namespace vesk_host

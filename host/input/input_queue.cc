// The input queue: posting with coalescing and the bound, and delivery
// without the lock held across the module's calls.
#include "host/input/input_queue.h"

#include <chrono>
#include <utility>

namespace vesk_host {

namespace {

// Keeps input in pending_ until Deliver hands it to the target. Post and PostFocus both end in
// Queue, which merges a move into the newest entry or appends after MakeRoom has found space.
// Deliver takes entries from the front and records each result in settled_, where MakeRoom also
// records the moves it drops, so one list reports both. frame_ tells coalescing runs apart and is
// raised by EndFrame and by each delivery that starts.
double SteadySeconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

InputQueue::InputQueue(InputTarget* target, int32_t instance, size_t capacity,
                       std::function<double()> clock)
    : target_(target),
      instance_(instance),
      capacity_(capacity > 0 ? capacity : 1),
      clock_(clock ? std::move(clock) : SteadySeconds) {}

uint64_t InputQueue::Post(const PageInputEvent& event, std::string* error) {
  Entry entry{0, 0, false, false, event.type == "mousemove", 0,
              std::string()};
  // Runs before Queue, so a refused event uses no id and leaves the queue as it was.
  if (!BuildInputRecord(event, clock_(), &entry.record, error)) return 0;
  return Queue(std::move(entry), error);
}

uint64_t InputQueue::PostFocus(bool has_focus, std::string* error) {
  return Queue(Entry{0, 0, true, has_focus, false, 0, std::string()}, error);
}

void InputQueue::EndFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++frame_;
}

bool InputQueue::MakeRoom(std::string* error) {
  if (pending_.size() < capacity_) return true;
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!it->is_move) continue;
    // A drop needs a place for its outcome. Without this bound, settled_ would grow without end if
    // nobody called Deliver.
    if (settled_.size() >= capacity_) break;
    InputOutcome dropped;
    dropped.first_id = it->first_id;
    dropped.id = it->id;
    dropped.status = InputOutcome::Status::kDropped;
    settled_.push_back(dropped);
    // erase invalidates the iterator, so the loop must not go on after it.
    pending_.erase(it);
    return true;
  }
  *error = "input event: the queue is full (" + std::to_string(capacity_) +
           " events wait for the module)";
  return false;
}

uint64_t InputQueue::Queue(Entry entry, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry.frame = frame_;
  // Only a tentative id: next_id_ is raised once the entry is accepted, so a refusal leaves no
  // gap.
  entry.id = next_id_;
  entry.first_id = entry.id;
  if (entry.is_move && !pending_.empty()) {
    Entry& newest = pending_.back();
    if (newest.is_move && newest.frame == frame_) {
      // Nothing was queued since |newest|, so its ids and this one are
      // consecutive.
      ++next_id_;
      // Read before newest is overwritten. Moves 1, 2 and 3 of one frame end as a single entry
      // with first_id 1, id 3 and the record of move 3. Nothing is added, so this works in a full
      // queue too.
      entry.first_id = newest.first_id;
      newest = std::move(entry);
      return newest.id;
    }
  }
  if (!MakeRoom(error)) return 0;
  ++next_id_;
  pending_.push_back(std::move(entry));
  return pending_.back().id;
}

std::vector<InputOutcome> InputQueue::Deliver() {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (delivering_) return {};
    delivering_ = true;
    // Fixed before the first call, so a module that causes new posts cannot keep the loop running.
    count = pending_.size();
    // The moves waiting now go out: a move posted from here on starts a
    // run of its own.
    ++frame_;
  }
  for (size_t i = 0; i < count; ++i) {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) break;
      // Moved out of the queue so that the call below can run without the lock while others post.
      entry = std::move(pending_.front());
      pending_.pop_front();
    }
    InputOutcome outcome;
    outcome.first_id = entry.first_id;
    outcome.id = entry.id;
    if (entry.is_focus) {
      outcome.result = target_->DidChangeFocus(instance_, entry.has_focus);
    } else {
      outcome.result =
          target_->HandleInputEvent(instance_, entry.record, &outcome.handled);
    }
    // An answer from a failed call does not count, whatever the target stored in handled.
    if (outcome.result != vesk::SRPC_OK) {
      outcome.status = InputOutcome::Status::kFailed;
      outcome.handled = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    settled_.push_back(outcome);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared under the same lock that empties settled_, so the next delivery starts with a fresh
  // list and no outcome is returned twice.
  delivering_ = false;
  std::vector<InputOutcome> outcomes;
  outcomes.swap(settled_);
  return outcomes;
}

size_t InputQueue::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

}  // namespace vesk_host

// The input queue of one instance: page input events and focus changes
// wait here, checked and built into records, until the host's thread for
// the module delivers them in order ("PPP_Instance_HandleInputEvent:iC:i",
// "PPP_Instance_DidChangeFocus:ib:").
//
// Mouse moves are coalesced: a move posted while the newest waiting entry
// is a move of the same frame replaces it, so at most one move per frame
// reaches the module. EndFrame(), a delivery, or any other event ends a
// coalescing run. The queue holds at most |capacity| entries: when full,
// the oldest waiting move is dropped to make room, and with no move to
// drop the new entry is refused. Each posted entry gets an id, and every
// id comes back once in an outcome: delivered (with whether the module
// handled it: the page then prevents the event's default action), dropped,
// or failed. The moves of one coalescing run get consecutive ids and share
// the outcome of the last. Outcomes not yet collected are bounded too: a
// drop that would leave more than |capacity| of them refuses the new entry
// instead.
//
// Threads: Post, PostFocus and EndFrame may come from any thread (a page
// socket's); Deliver runs on the thread that calls the module. No lock is
// held while the module is called: calls nest, and the module's own
// requests are served meanwhile. One delivery at a time: a Deliver that
// starts while another runs (nested, or on another thread) returns nothing
// and leaves the entries to it.
#ifndef HOST_INPUT_INPUT_QUEUE_H_
#define HOST_INPUT_INPUT_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/input/page_input_event.h"
#include "srpc/srpc.h"

namespace vesk_host {

// Where the queue delivers: the module's instance methods.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  virtual vesk::VeskSrpcError HandleInputEvent(int32_t instance,
                                               const std::string& record,
                                               bool* handled) = 0;
  virtual vesk::VeskSrpcError DidChangeFocus(int32_t instance,
                                             bool has_focus) = 0;
};

struct InputOutcome {
  enum class Status {
    kDelivered,  // the module answered; |handled| is its answer
    kDropped,    // a move dropped to make room in a full queue
    kFailed,     // the call to the module failed with |result|
  };
  // The ids |first_id| to |id| (more than one for coalesced moves).
  uint64_t first_id = 0;
  uint64_t id = 0;
  Status status = Status::kDelivered;
  bool handled = false;
  vesk::VeskSrpcError result = vesk::SRPC_OK;
};

class InputQueue {
 public:
  static constexpr size_t kDefaultCapacity = 256;

  // |target| is not owned and must outlive the queue. |clock| gives the
  // time stamps of posted events in seconds (default: the steady clock).
  InputQueue(InputTarget* target, int32_t instance,
             size_t capacity = kDefaultCapacity,
             std::function<double()> clock = nullptr);
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Checks |event|, builds its record and queues it. Its id (from 1), or 0
  // with |error| set when the event is refused (a bad field, or a full
  // queue without moves to drop).
  uint64_t Post(const PageInputEvent& event, std::string* error);
  // Queues a focus change; 0 with |error| set when the queue is full.
  uint64_t PostFocus(bool has_focus, std::string* error);
  // A frame boundary: the next move is kept apart from the waiting one.
  void EndFrame();

  // Delivers the entries waiting now (not those posted meanwhile), in
  // order, and returns the outcomes of every entry settled since the last
  // delivery, in the order they were settled.
  std::vector<InputOutcome> Deliver();

  size_t pending() const;
  size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    uint64_t first_id;  // of the moves coalesced into this one
    uint64_t id;
    bool is_focus;
    bool has_focus;
    bool is_move;
    uint64_t frame;  // the frame it was posted in (moves)
    std::string record;
  };

  // Makes room for one more entry; false when the queue is full of entries
  // that cannot be dropped. Called with |mutex_| held.
  bool MakeRoom(std::string* error);
  uint64_t Queue(Entry entry, std::string* error);

  InputTarget* const target_;
  const int32_t instance_;
  const size_t capacity_;
  std::function<double()> clock_;

  mutable std::mutex mutex_;
  // Guarded by |mutex_|.
  std::deque<Entry> pending_;
  std::vector<InputOutcome> settled_;
  uint64_t next_id_ = 1;
  uint64_t frame_ = 0;
  bool delivering_ = false;
};

}  // namespace vesk_host

#endif  // HOST_INPUT_INPUT_QUEUE_H_

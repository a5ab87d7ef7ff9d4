// The input queue against a recording target: order, handled answers,
// move coalescing per frame, the bound, focus, failures, and a target that
// posts and delivers again from inside the module's call.
#include "host/input/input_queue.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ppapi/wire/input_event_wire.h"

namespace vesk_host {
namespace {

// Records what reaches the module: "move 3", "down", "focus on", ...
class RecordingTarget : public InputTarget {
 public:
  // Decodes the record into an event again, so the tests also show that what Post built is
  // readable. Answers handled for everything but moves, which lets a test tell a passed-on answer
  // from the default false.
  vesk::VeskSrpcError HandleInputEvent(int32_t instance,
                                       const std::string& record,
                                       bool* handled) override {
    CHECK(instance == 7);
    PP_InputEvent event;
    // REQUIRE, because the switch below reads fields that are meaningful only after a successful
    // decode.
    REQUIRE(ppapi_wire::DecodeInputEvent(
                record.data(), static_cast<uint32_t>(record.size()), &event) ==
            ppapi_wire::InputEventFault::kNone);
    std::string seen;
    switch (event.type) {
      case PP_INPUTEVENT_TYPE_MOUSEMOVE:
        // The cast drops the fraction, so an x of 3.0 reads as "move 3".
        seen = "move " + std::to_string(static_cast<int>(event.u.mouse.x));
        break;
      case PP_INPUTEVENT_TYPE_MOUSEDOWN:
        seen = "down";
        break;
      case PP_INPUTEVENT_TYPE_KEYDOWN:
        seen = "key " + std::to_string(event.u.key.key_code);
        break;
      default:
        seen = "other";
    }
    // Noted before during_call runs, so the outer event stands ahead of anything a nested call
    // might add.
    calls.push_back(seen);
    time_stamps.push_back(event.time_stamp);
    if (during_call) {
      // Runs once: what it does may post and deliver again.
      std::function<void()> once = std::move(during_call);
      // A moved-from std::function has no specified state, so it is emptied explicitly before the
      // nested code can lead back here.
      during_call = nullptr;
      once();
    }
    *handled = event.type != PP_INPUTEVENT_TYPE_MOUSEMOVE;
    // handled is set even when result is an error, which makes the queue's own clearing of it
    // visible.
    return result;
  }
  // A focus change has no handled answer, so its outcome keeps the default false.
  vesk::VeskSrpcError DidChangeFocus(int32_t instance,
                                     bool has_focus) override {
    CHECK(instance == 7);
    calls.push_back(has_focus ? "focus on" : "focus off");
    return result;
  }

  std::vector<std::string> calls;
  std::vector<double> time_stamps;
  // Returned by every call; a test sets it to an error to make the deliveries fail.
  vesk::VeskSrpcError result = vesk::SRPC_OK;
  std::function<void()> during_call;
};

// x serves as the label of the move in calls, so a test can see which of several moves arrived.
PageInputEvent Move(double x) {
  PageInputEvent event;
  event.type = "mousemove";
  event.x = x;
  return event;
}

PageInputEvent Down() {
  PageInputEvent event;
  event.type = "mousedown";
  event.button = 0;
  event.click_count = 1;
  return event;
}

// Takes a double, like the event's field, and passes it on unchecked so that a test can send a
// code outside the accepted range.
PageInputEvent KeyDown(double code) {
  PageInputEvent event;
  event.type = "keydown";
  event.key_code = code;
  return event;
}

using Status = InputOutcome::Status;

}  // namespace

TEST_CASE("events reach the module in order with their answers") {
  RecordingTarget target;
  double now = 5.0;
  // The clock advances before it answers, so the first stamp is 5.25. A focus change asks for no
  // time, so the key, posted third, gets 5.5.
  InputQueue queue(&target, 7, InputQueue::kDefaultCapacity,
                   [&now] { return now += 0.25; });
  std::string error;
  const uint64_t down = queue.Post(Down(), &error);
  const uint64_t focus = queue.PostFocus(true, &error);
  const uint64_t key = queue.Post(KeyDown(65), &error);
  // Ids start at 1 because 0 is the answer for a refused event.
  CHECK(down == 1);
  CHECK(focus == 2);
  CHECK(key == 3);
  CHECK(queue.pending() == 3);
  // Posting alone must not call the module.
  CHECK(target.calls.empty());
  std::vector<InputOutcome> outcomes = queue.Deliver();
  CHECK(target.calls ==
        std::vector<std::string>{"down", "focus on", "key 65"});
  // Stamped when posted, not when delivered.
  CHECK(target.time_stamps == std::vector<double>{5.25, 5.5});
  REQUIRE(outcomes.size() == 3);
  for (size_t i = 0; i < 3; ++i) {
    CHECK(outcomes[i].id == i + 1);
    CHECK(outcomes[i].first_id == i + 1);
    CHECK(outcomes[i].status == Status::kDelivered);
  }
  // Index 1 is the focus change, which has no answer to check.
  CHECK(outcomes[0].handled);
  CHECK(outcomes[2].handled);
  CHECK(queue.pending() == 0);
  // A second delivery returns nothing, which shows that the outcomes were handed over and not
  // copied.
  CHECK(queue.Deliver().empty());
}

TEST_CASE("a bad event is refused and queues nothing") {
  RecordingTarget target;
  InputQueue queue(&target, 7);
  std::string error;
  CHECK(queue.Post(KeyDown(300), &error) == 0);
  CHECK(error.find("key_code") != std::string::npos);
  CHECK(queue.pending() == 0);
  // The first good event still gets id 1, so the refused one used up no id.
  CHECK(queue.Post(KeyDown(1), &error) == 1);
}

TEST_CASE("moves coalesce to one per frame, ended by other events") {
  RecordingTarget target;
  InputQueue queue(&target, 7);
  std::string error;
  CHECK(queue.Post(Move(1), &error) == 1);
  CHECK(queue.Post(Move(2), &error) == 2);
  CHECK(queue.Post(Move(3), &error) == 3);
  // The three moves share one entry, which now holds the record of move 3.
  CHECK(queue.pending() == 1);
  // Move 4 would otherwise replace move 3 in the waiting entry.
  queue.EndFrame();
  CHECK(queue.Post(Move(4), &error) == 4);
  CHECK(queue.Post(Move(5), &error) == 5);
  CHECK(queue.Post(Down(), &error) == 6);
  // Same frame as move 5, but the newest entry is now the button press, so this move gets an entry
  // of its own.
  CHECK(queue.Post(Move(7), &error) == 7);
  // The entries cover the ids 1 to 3, 4 to 5, 6 and 7.
  CHECK(queue.pending() == 4);
  std::vector<InputOutcome> outcomes = queue.Deliver();
  CHECK(target.calls ==
        std::vector<std::string>{"move 3", "move 5", "down", "move 7"});
  REQUIRE(outcomes.size() == 4);
  CHECK(outcomes[0].first_id == 1);
  CHECK(outcomes[0].id == 3);
  // The target answers false for moves, and that answer must come through although the call
  // succeeded.
  CHECK_FALSE(outcomes[0].handled);
  CHECK(outcomes[1].first_id == 4);
  CHECK(outcomes[1].id == 5);
  CHECK(outcomes[2].id == 6);
  CHECK(outcomes[2].handled);
  CHECK(outcomes[3].first_id == 7);
  // A delivery ends the run too.
  CHECK(queue.Post(Move(8), &error) == 8);
  target.calls.clear();
  queue.Deliver();
  // Move 9 finds an empty queue and starts an entry; move 10 belongs to the same frame and
  // replaces it, so "move 9" never reaches the target.
  CHECK(queue.Post(Move(9), &error) == 9);
  CHECK(queue.Post(Move(10), &error) == 10);
  queue.Deliver();
  CHECK(target.calls == std::vector<std::string>{"move 8", "move 10"});
}

TEST_CASE("a full queue drops the oldest moves, then refuses") {
  RecordingTarget target;
  InputQueue queue(&target, 7, 4);
  std::string error;
  // Moves of separate frames, between keys: nothing coalesces.
  queue.Post(KeyDown(1), &error);   // 1
  queue.Post(Move(2), &error);      // 2
  queue.Post(KeyDown(3), &error);   // 3
  queue.Post(Move(4), &error);      // 4
  CHECK(queue.pending() == 4);
  CHECK(queue.Post(KeyDown(5), &error) == 5);  // drops move 2
  CHECK(queue.Post(KeyDown(6), &error) == 6);  // drops move 4
  CHECK(queue.pending() == 4);
  // Four keys are waiting now, and with no move to give up the new key is refused.
  CHECK(queue.Post(KeyDown(7), &error) == 0);
  CHECK(error.find("the queue is full (4 events") != std::string::npos);
  // Focus changes are under the same bound as events.
  CHECK(queue.PostFocus(false, &error) == 0);
  CHECK(queue.pending() == 4);
  std::vector<InputOutcome> outcomes = queue.Deliver();
  CHECK(target.calls ==
        std::vector<std::string>{"key 1", "key 3", "key 5", "key 6"});
  // Two drops and four deliveries.
  REQUIRE(outcomes.size() == 6);
  // The drops were settled while posting, before any delivery, so they come ahead of key 1
  // although its id is lower.
  CHECK(outcomes[0].id == 2);
  CHECK(outcomes[0].status == Status::kDropped);
  CHECK(outcomes[1].id == 4);
  CHECK(outcomes[1].status == Status::kDropped);
  CHECK(outcomes[2].id == 1);
  CHECK(outcomes[5].id == 6);
}

TEST_CASE("outcomes waiting to be collected are bounded too") {
  RecordingTarget target;
  InputQueue queue(&target, 7, 2);
  std::string error;
  // Each new move of a new frame drops the oldest: two drops fill the
  // uncollected outcomes, and the third move is refused.
  int accepted = 0;
  // Moves 0 and 1 fill the queue, move 2 pushes out 0 and move 3 pushes out 1. From move 4 on, two
  // uncollected outcomes block further drops, so 4 of the 10 are accepted.
  for (int i = 0; i < 10; ++i) {
    // Without the frame boundary each move would replace the one before it and the queue would
    // never fill.
    queue.EndFrame();
    if (queue.Post(Move(i), &error) != 0) ++accepted;
  }
  CHECK(accepted == 4);
  CHECK(error.find("the queue is full") != std::string::npos);
  CHECK(queue.pending() == 2);
  std::vector<InputOutcome> outcomes = queue.Deliver();
  // Two dropped moves and the two still waiting.
  CHECK(outcomes.size() == 4);
  CHECK(target.calls == std::vector<std::string>{"move 2", "move 3"});
}

TEST_CASE("a failed call is reported and the rest still go out") {
  RecordingTarget target;
  InputQueue queue(&target, 7);
  std::string error;
  queue.Post(Down(), &error);
  queue.PostFocus(false, &error);
  // Set after posting, since the result matters only when Deliver calls the target.
  target.result = vesk::SRPC_APP_ERROR;
  std::vector<InputOutcome> outcomes = queue.Deliver();
  // Two outcomes show that the first failure did not end the loop.
  REQUIRE(outcomes.size() == 2);
  for (const InputOutcome& outcome : outcomes) {
    CHECK(outcome.status == Status::kFailed);
    CHECK(outcome.result == vesk::SRPC_APP_ERROR);
    // The target did set handled for the button press, so false here comes from the queue.
    CHECK_FALSE(outcome.handled);
  }
}

TEST_CASE("posting and delivering from inside the module's call") {
  RecordingTarget target;
  InputQueue queue(&target, 7);
  std::string error;
  int nested_deliveries = 0;
  // A module call serves requests meanwhile: nothing may wait on the
  // queue's lock, and a nested delivery leaves the entries to the outer.
  target.during_call = [&] {
    // This post takes the queue's lock on the thread that is delivering; it would deadlock if
    // Deliver held the lock during the call.
    CHECK(queue.Post(KeyDown(9), &error) != 0);
    // Adds the number of outcomes the nested delivery returns, which must be none while the outer
    // one runs.
    nested_deliveries += static_cast<int>(queue.Deliver().size());
  };
  queue.Post(Down(), &error);
  std::vector<InputOutcome> outcomes = queue.Deliver();
  CHECK(nested_deliveries == 0);
  // The event posted during the call waits for the next delivery.
  CHECK(outcomes.size() == 1);
  // The outer delivery counted one entry before its call, so key 9 was left alone.
  CHECK(queue.pending() == 1);
  // This works only if the outer delivery cleared its running mark; during_call is empty by now,
  // so nothing nests.
  outcomes = queue.Deliver();
  REQUIRE(outcomes.size() == 1);
  CHECK(target.calls == std::vector<std::string>{"down", "key 9"});
}

}  // namespace vesk_host

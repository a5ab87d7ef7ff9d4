// Tests of the frame pacer: one flush in flight per context, the page's
// acknowledgements only moving forward, and a new module owing nothing.
#include "host/graphics/frame_pacer.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

#include "host/base/memory_budget.h"
#include "host/graphics/graphics_2d.h"

namespace vesk_host {
namespace {

// Exercises the pacer's two independent pieces of state: the set of contexts with a flush in
// flight, and the pair of counters for presented and taken frames. Real contexts from this helper
// supply distinct addresses for the first, while a table of acknowledgement sequences drives the
// second. The last case checks how NewModule resets one counter to the other without restarting
// the numbering.
std::unique_ptr<Graphics2D> Context(MemoryBudget* budget) {
  std::string error;
  std::unique_ptr<Graphics2D> context =
      Graphics2D::Create(Size{4, 4}, false, budget, &error);
  REQUIRE(context.get() != nullptr);
  return context;
}

TEST_CASE("a flush is in flight for its own context until it ends") {
  MemoryBudget budget;
  std::unique_ptr<Graphics2D> first = Context(&budget);
  std::unique_ptr<Graphics2D> second = Context(&budget);
  FramePacer pacer;
  CHECK_FALSE(pacer.FlushInFlight(first.get()));
  pacer.FlushStarted(first.get());
  CHECK(pacer.FlushInFlight(first.get()));
  CHECK_FALSE(pacer.FlushInFlight(second.get()));
  pacer.FlushEnded(first.get());
  CHECK_FALSE(pacer.FlushInFlight(first.get()));

  SUBCASE("a new module has no flush in flight") {
    pacer.FlushStarted(second.get());
    // The first context's flush has already ended, so only the second one's entry is left for
    // NewModule to clear.
    pacer.NewModule();
    CHECK_FALSE(pacer.FlushInFlight(second.get()));
  }
}

TEST_CASE(
    "the page's acknowledgements move forward and never past the "
    "presented frames") {
  struct Case {
    const char* what;
    uint32_t presented;
    uint32_t acks[3];
    uint32_t frames_ahead;
    bool caught_up;
  };
  // With 3 frames presented, an ack of 2 and one frame ahead allowed, 2 + 1 >= 3 holds. An ack of
  // 4 exceeds 3 and is ignored, so the count stays 0 and 0 + 0 >= 3 fails.
  const Case cases[] = {
      {"nothing presented", 0, {0, 0, 0}, 0, true},
      {"the latest frame taken", 3, {3, 0, 0}, 0, true},
      {"one behind, none ahead allowed", 3, {2, 0, 0}, 0, false},
      {"one behind, one ahead allowed", 3, {2, 0, 0}, 1, true},
      {"an older ack changes nothing", 3, {3, 1, 0}, 0, true},
      {"an ack for a frame not presented counts not", 3, {4, 0, 0}, 0, false},
      {"acks in order", 5, {1, 2, 5}, 0, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FramePacer pacer;
    uint32_t last = 0;
    for (uint32_t i = 0; i < c.presented; ++i) last = pacer.FramePresented();
    CHECK(last == c.presented);
    for (uint32_t ack : c.acks) {
      // Zeros only pad the fixed array of three acks, since frame numbers start at 1.
      if (ack != 0) pacer.FrameTaken(ack);
    }
    CHECK(pacer.PageCaughtUp(c.frames_ahead) == c.caught_up);
  }
}

TEST_CASE("a new module owes no answer and frame numbers keep rising") {
  FramePacer pacer;
  pacer.FramePresented();
  pacer.FramePresented();
  CHECK_FALSE(pacer.PageCaughtUp(0));
  pacer.NewModule();
  CHECK(pacer.PageCaughtUp(0));
  // The count goes on from the two earlier frames, leaving taken at 2 and presented at 3.
  CHECK(pacer.FramePresented() == 3);
  CHECK_FALSE(pacer.PageCaughtUp(0));
  pacer.FrameTaken(3);
  CHECK(pacer.PageCaughtUp(0));
}

}  // namespace
}  // namespace vesk_host

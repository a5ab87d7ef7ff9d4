// Tests of the worker pool: every participant runs each task once, Run()
// returns only after all have finished, and the pool is reused.
#include "particle/worker_pool.h"

#include <doctest/doctest.h>

#include <atomic>
#include <vector>

#include "platform/runtime.h"

namespace particle_pp {
namespace {

struct Tally {
  std::vector<int> runs;  // one slot per participant
  std::atomic<int> total{0};
};

void CountRun(void* context, int participant) {
  Tally* tally = static_cast<Tally*>(context);
  ++tally->runs[participant];
  ++tally->total;
}

TEST_CASE("every participant runs each task once, and Run waits for all") {
  for (int participants : {1, 2, 3, 7, 16}) {
    CAPTURE(participants);
    WorkerPool pool(participants);
    REQUIRE(pool.participants() == participants);
    Tally tally;
    tally.runs.assign(participants, 0);
    // Many rounds: both the spinning and the sleeping wake-up get used.
    for (int round = 1; round <= 200; ++round) {
      pool.Run(CountRun, &tally);
      // Plain reads: Run() has made every share's writes visible.
      for (int p = 0; p < participants; ++p) REQUIRE(tally.runs[p] == round);
    }
    CHECK(tally.total == 200 * participants);
  }
}

int32_t RefuseThirdThread(vesk::ThreadHandle* thread,
                          vesk::ThreadRoutine routine, void* argument) {
  static int created = 0;
  if (++created == 3) return 11;  // EAGAIN
  return vesk::LinuxRuntimeOperations().thread_create(thread, routine,
                                                      argument);
}

TEST_CASE("a thread the runtime refuses leaves a smaller pool that works") {
  vesk::Runtime().thread_create = RefuseThirdThread;
  WorkerPool pool(6);
  vesk::Runtime().thread_create =
      vesk::LinuxRuntimeOperations().thread_create;
  CHECK(pool.participants() == 3);
  Tally tally;
  tally.runs.assign(pool.participants(), 0);
  pool.Run(CountRun, &tally);
  CHECK(tally.total == 3);
}

}  // namespace
}  // namespace particle_pp

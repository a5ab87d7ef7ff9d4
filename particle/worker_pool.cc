// The worker pool: workers spin briefly for the next task (the phases of a
// step follow each other closely), then sleep on a condition variable until
// the next frame's task arrives.
#include "particle/worker_pool.h"

#include <emmintrin.h>

#include <thread>

namespace particle_pp {
namespace {

// About 0.1 ms of pause instructions: long enough to bridge the gap between
// the phases of one step, short enough not to burn a processor between
// frames.
constexpr int kSpinsBeforeSleep = 4000;
// The caller yields its processor after this many spins while it waits for
// workers (one may have been descheduled).
constexpr int kSpinsBeforeYield = 20000;

}  // namespace

WorkerPool::WorkerPool(int participants) {
  for (int p = 1; p < participants; ++p) {
    std::unique_ptr<Worker> worker(new Worker{this, p, 0});
    if (vesk::Runtime().thread_create(&worker->thread, WorkerMain,
                                      worker.get()) != 0) {
      break;
    }
    workers_.push_back(std::move(worker));
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (const std::unique_ptr<Worker>& worker : workers_)
    vesk::Runtime().thread_join(worker->thread);
}

void WorkerPool::Run(Task task, void* context) {
  if (workers_.empty()) {
    task(context, 0);
    return;
  }
  task_ = task;
  context_ = context;
  unfinished_.store(static_cast<int>(workers_.size()),
                    std::memory_order_relaxed);
  {
    // Under the mutex, so that a worker between its last check and its
    // sleep cannot miss the change.
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  task(context, 0);
  for (int spins = 0; unfinished_.load(std::memory_order_acquire) != 0;
       ++spins) {
    if (spins < kSpinsBeforeYield) {
      _mm_pause();
    } else {
      std::this_thread::yield();
    }
  }
}

// static
void* WorkerPool::WorkerMain(void* argument) {
  Worker* worker = static_cast<Worker*>(argument);
  worker->pool->WorkerLoop(worker->participant);
  return nullptr;
}

uint32_t WorkerPool::AwaitGeneration(uint32_t seen) {
  for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
    const uint32_t now = generation_.load(std::memory_order_acquire);
    if (now != seen || stopping_.load(std::memory_order_acquire)) return now;
    _mm_pause();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [&] {
    return generation_.load(std::memory_order_acquire) != seen ||
           stopping_.load(std::memory_order_acquire);
  });
  return generation_.load(std::memory_order_acquire);
}

void WorkerPool::WorkerLoop(int participant) {
  uint32_t seen = 0;
  for (;;) {
    seen = AwaitGeneration(seen);
    if (stopping_.load(std::memory_order_acquire)) return;
    task_(context_, participant);
    unfinished_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

}  // namespace particle_pp

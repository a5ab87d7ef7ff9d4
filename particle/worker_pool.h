// A fixed pool of worker threads, started once through the runtime's thread
// operations and reused for every frame: Run() hands one task to the caller
// and every worker and returns when all of them have finished it.
#ifndef PARTICLE_WORKER_POOL_H_
#define PARTICLE_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime.h"

namespace particle_pp {

class WorkerPool {
 public:
  // The work of one participant: |participant| is 0 for the caller of Run()
  // and 1 to participants() - 1 for the workers.
  using Task = void (*)(void* context, int participant);

  // Starts |participants| - 1 workers (none for 1 or less). Workers the
  // runtime refuses to start are left out, so the pool may have fewer
  // participants than asked for; it always has at least the caller.
  explicit WorkerPool(int participants);
  // Stops and joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int participants() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(context, p) for every participant p, the caller's share on the
  // calling thread, and returns when every share has finished: everything
  // the shares wrote is then visible to the caller. Not reentrant; one
  // thread calls it at a time.
  void Run(Task task, void* context);

 private:
  struct Worker {
    WorkerPool* pool;
    int participant;
    vesk::ThreadHandle thread;
  };
  static void* WorkerMain(void* argument);
  void WorkerLoop(int participant);
  // Waits until the generation differs from |seen| (or the pool stops);
  // returns the new generation.
  uint32_t AwaitGeneration(uint32_t seen);

  std::vector<std::unique_ptr<Worker>> workers_;
  // The task of the current generation; written before the generation is
  // advanced, read after it has been seen.
  Task task_ = nullptr;
  void* context_ = nullptr;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> unfinished_{0};
  std::atomic<bool> stopping_{false};
  // Workers that find no new task after a short spin sleep here.
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace particle_pp

#endif  // PARTICLE_WORKER_POOL_H_

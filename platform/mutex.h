// A POSIX mutex and a guard that holds it for one scope.
#ifndef PLATFORM_MUTEX_H_
#define PLATFORM_MUTEX_H_

#include <pthread.h>

namespace vesk {

// A default (non-recursive) mutex. Statically initialised, so a Mutex at
// namespace scope is usable before any constructor has run.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex() { pthread_mutex_destroy(&mutex_); }

  void Lock() { pthread_mutex_lock(&mutex_); }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Holds |mutex| from construction to the end of the scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() { mutex_->Unlock(); }

 private:
  Mutex* mutex_;
};

}  // namespace vesk

#endif  // PLATFORM_MUTEX_H_

/*
 * Queues jobs for detached threads, with one mutex guarding the queue and both counters and
 * released while a job runs.
 */
#include "main/blocking_pool.h"

#include <thread>
#include <utility>

namespace orvex::desktop {

void BlockingPool::spawn(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  // Every queued job needs its own idle thread; start one when there is none.
  if (idle_ >= static_cast<int>(jobs_.size())) {
    job_ready_.notify_one();
    return;
  }
  // A notified thread counts as idle until it holds the lock again. With one such thread and a
  // second job queued meanwhile, 1 < 2 starts another thread.
  ++started_;
  lock.unlock();
  std::thread([this] { work(); }).detach();
}

int BlockingPool::threads_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

int BlockingPool::threads_idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      ++idle_;
      const bool woken = job_ready_.wait_for(lock, keep_alive_, [this] { return !jobs_.empty(); });
      --idle_;
      if (!woken) return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace orvex::desktop

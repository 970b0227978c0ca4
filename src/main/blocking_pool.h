// The pool that runs the bridge's blocking work (each `inventory_request`
// holds one thread for the whole request, a Google sign-in wait included).
//
// It starts a thread whenever a job arrives and no thread is idle, so a slow
// request never holds up another; an idle thread waits for the next job for
// a while and then ends. Threads are detached: closing the window ends the
// process without waiting for them. `spawn` may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvex::desktop {

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds keep_alive = std::chrono::seconds(10))
      : keep_alive_(keep_alive) {}
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on an idle thread or a new one. A job must not throw.
  void spawn(std::function<void()> job);

  // Threads started so far, and those waiting for a job now (for tests).
  int threads_started() const;
  int threads_idle() const;

 private:
  void work();

  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable job_ready_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;
  int started_ = 0;
};

}  // namespace orvex::desktop

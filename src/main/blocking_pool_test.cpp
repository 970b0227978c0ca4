#include "main/blocking_pool.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "eventually.h"

namespace orvex::desktop {
namespace {

using namespace std::chrono_literals;

// A job that waits (a Google sign-in, a locked database) holds no one
// else: the pool starts another thread, and reuses idle ones.
TEST(BlockingPool, GrowsOnDemandAndReusesIdleThreads) {
  static auto* pool = new BlockingPool(5s);  // outlives its detached threads
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> waiting_started, other_done;
  pool->spawn([&, released] {
    waiting_started.set_value();
    released.wait();
  });
  waiting_started.get_future().wait();
  pool->spawn([&] { other_done.set_value(); });
  EXPECT_EQ(other_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pool->threads_started(), 2);
  release.set_value();

  // Both threads go back to waiting for a job once theirs has returned.
  ASSERT_TRUE(testing::eventually([&] { return pool->threads_idle() >= 2; }, 10s));
  ASSERT_EQ(pool->threads_idle(), 2);
  std::promise<void> again;
  pool->spawn([&] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pool->threads_started(), 2);
}

}  // namespace
}  // namespace orvex::desktop

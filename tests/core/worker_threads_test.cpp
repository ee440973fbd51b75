#include "core/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreadsTest, StopWakesAPausedWorkerAtOnce) {
  WorkerThreads workers;
  std::atomic<int> cycles{0};
  ASSERT_TRUE(workers.start([&] {
    while (workers.pause(60000)) ++cycles;
  }));
  auto start = std::chrono::steady_clock::now();
  workers.stop_and_join({});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 10s);  // a missed wake-up would hang for the full minute
  EXPECT_EQ(cycles.load(), 0);
  EXPECT_EQ(workers.running(), 0u);
  EXPECT_TRUE(workers.stopping());
}

// A stand-in for a long poll: blocks until cancelled. A cancel that comes before the
// request starts is lost, as with a real request, so the join must cancel again.
class BlockingRequest {
 public:
  void run() {
    std::unique_lock lock(mutex_);
    cancelled_ = false;
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return cancelled_; });
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    ++cancels_;
    changed_.notify_all();
  }
  void wait_started(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  int cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  int started_ = 0;
  int cancels_ = 0;
};

TEST(WorkerThreadsTest, JoinKeepsCancellingUntilEveryWorkerHasReturned) {
  WorkerThreads workers;
  BlockingRequest request;
  // Each worker makes two requests after the stop flag is up, without looking at it in
  // between, as a worker in the middle of one cycle does.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(workers.start([&] {
      request.run();
      request.run();
    }));
  }
  request.wait_started(3);
  EXPECT_EQ(workers.size(), 3u);
  workers.stop_and_join([&] { request.cancel(); });
  EXPECT_EQ(workers.running(), 0u);
  EXPECT_GE(request.cancels(), 2);
}

TEST(WorkerThreadsTest, NothingStartsAfterTheStop) {
  WorkerThreads workers;
  workers.stop_and_join({});
  std::atomic<bool> ran{false};
  EXPECT_FALSE(workers.start([&] { ran = true; }));
  EXPECT_EQ(workers.size(), 0u);
  EXPECT_FALSE(workers.pause(1));
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace tarnwick

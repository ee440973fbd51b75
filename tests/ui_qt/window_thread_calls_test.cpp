// Calls from worker threads onto the window's thread.

#include "ui/qt/window_thread_calls.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "qt_wait.h"

namespace tarnwick {
namespace {

TEST(WindowThreadCalls, WorkerCallRunsOnTheWindowThreadAndWaitsForIt) {
  WindowThreadCalls calls;
  QThread* ran_on = nullptr;
  std::atomic<bool> returned{false};
  int seen_after_return = 0;
  std::thread worker([&] {
    int value = 0;
    calls.run([&] {
      ran_on = QThread::currentThread();
      value = 42;
    });
    seen_after_return = value;
    const std::string text = calls.get([] { return std::string("from the window"); });
    EXPECT_EQ(text, "from the window");
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ran_on, QThread::currentThread());
  EXPECT_EQ(seen_after_return, 42);
}

TEST(WindowThreadCalls, CallFromTheWindowThreadRunsAtOnceEvenNested) {
  WindowThreadCalls calls;
  int depth = 0;
  calls.run([&] {
    ++depth;
    calls.run([&] { ++depth; });
  });
  EXPECT_EQ(depth, 2);
}

TEST(WindowThreadCalls, CloseReleasesAWaitingWorkerAndTheCallNeverRuns) {
  WindowThreadCalls calls;
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
  bool ran = false;
  bool result = true;
  std::thread worker([&] {
    started = true;
    result = calls.run([&] { ran = true; });
    returned = true;
  });
  // The window's thread handles no events here, as when it is joining the worker.
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  calls.close();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
  // The posted call is still queued; handling it now must not run it.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(ran);
  // Later calls from workers return at once with the fallback.
  std::thread late([&] { EXPECT_EQ(calls.get([] { return 7; }, -1), -1); });
  late.join();
}

// A call that waits in an event loop of its own (a modal box until the user answers) must not
// hold up the calls queued behind it: they were queued under one wake-up, which the first
// call's own loop no longer sees.
TEST(WindowThreadCalls, CallsQueuedBehindACallInAModalLoopStillRun) {
  WindowThreadCalls calls;
  std::atomic<int> started{0};
  std::atomic<bool> second_ran{false};
  bool second_seen_inside_first = false;
  std::thread first([&] {
    ++started;
    calls.run([&] { second_seen_inside_first = wait_until([&] { return second_ran.load(); }); });
  });
  std::thread second([&] {
    while (started == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++started;
    calls.run([&] { second_ran = true; });
  });
  // The window's thread handles no events until both calls are likely to be queued; when the
  // second comes later instead, it brings a wake-up of its own and the case is only weaker.
  while (started < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(wait_until([&] { return second_ran.load(); }));
  first.join();
  second.join();
  EXPECT_TRUE(second_seen_inside_first);
}

TEST(WindowThreadCalls, ManyWorkersGetTheirOwnResults) {
  WindowThreadCalls calls;
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        if (calls.get([&] { return w * 1000 + i; }) != w * 1000 + i) ++wrong;
      }
      ++finished;
    });
  }
  EXPECT_TRUE(wait_until([&] { return finished == 4; }));
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tarnwick

// Calls from worker threads onto the window's thread.

#include "ui/qt/window_thread_calls.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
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

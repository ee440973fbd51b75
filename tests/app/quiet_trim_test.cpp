#include "app/quiet_trim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Waits for `trims` trims, up to a generous bound for a loaded machine.
bool trimmed(const QuietTrim& trim, std::uint64_t trims) {
  for (int i = 0; i < 1000 && trim.trims() < trims; ++i) std::this_thread::sleep_for(10ms);
  return trim.trims() >= trims;
}

TEST(QuietTrimTest, OneTrimAfterEachBurstAndNoneForAFewEventsOrWhileIdle) {
  QuietTrim trim(20, 100);
  // Below the count: no trim owed, however long the run stays quiet.
  trim.events_seen(60);
  trim.events_seen(39);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trim.trims(), 0u);

  // The batch that reaches the count owes one trim, which comes once the burst is over.
  trim.events_seen(1);
  for (int i = 0; i < 50; ++i) trim.events_seen(100);
  ASSERT_TRUE(trimmed(trim, 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trim.trims(), 1u) << "idle after the burst: nothing more to trim";

  // The count starts again after a trim: a second burst gets its own.
  trim.events_seen(99);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trim.trims(), 1u);
  trim.events_seen(1);
  ASSERT_TRUE(trimmed(trim, 2));
}

TEST(QuietTrimTest, AStopWhileABurstIsOwedEndsTheThreadWithoutWaiting) {
  const auto started = std::chrono::steady_clock::now();
  {
    QuietTrim trim(60000, 1);
    trim.events_seen(5);
  }
  // The destructor returned: the quiet period of a minute was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
}  // namespace tarnwick

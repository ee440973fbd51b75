#include <gtest/gtest.h>

#include "core/friend_list_pause.h"

namespace tarnwick {
namespace {

TEST(FriendListPauseTest, DoublesFromTheFirstPauseUpToFiveMinutes) {
  struct Case {
    int first_ms;
    int previous_ms;
    int expected_ms;
  };
  const Case cases[] = {
      {5000, 0, 5000},
      {5000, 5000, 10000},
      {5000, 160000, 300000},
      {5000, 300000, 300000},
      {5000, 299999, 300000},
      {0, 0, 1},
      {-7, 0, 1},
      {1, 1, 2},
      {900000, 0, 300000},
      {5000, 2500, 5000},  // a pause below the first (the setting grew) starts at the first
  };
  for (const Case& c : cases) {
    Config config;
    config.friend_list_retry_ms = c.first_ms;
    EXPECT_EQ(next_friend_list_pause_ms(config, c.previous_ms), c.expected_ms)
        << c.first_ms << " after " << c.previous_ms;
  }
  // A long outage: the pauses never overflow and settle at five minutes.
  Config config;
  int pause = 0;
  for (int i = 0; i < 100; ++i) pause = next_friend_list_pause_ms(config, pause);
  EXPECT_EQ(pause, kLongestFriendListPauseMs);
}

}  // namespace
}  // namespace tarnwick

/*
 * Checks that poll_pause_ms multiplies the base pause by the failure count, never going below one
 * base pause and never above the limit.
 */
#include "core/poll_pacing.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(PollPauseTest, FailuresStretchThePauseUpToTheLimit) {
  Config config;  // 100 ms, limit 1000 ms
  struct Case {
    int failures, pause;
  };
  const Case cases[] = {{0, 100}, {1, 100}, {2, 200}, {5, 500}, {10, 1000}, {1000, 1000}};
  for (const Case& c : cases) EXPECT_EQ(poll_pause_ms(config, c.failures), c.pause) << c.failures;
}

}  // namespace
}  // namespace tarnwick

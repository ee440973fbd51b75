/*
 * Gives the retry pause: the configured first pause, clamped, then doubling with each call up to
 * the five-minute cap.
 */
#include "core/friend_list_pause.h"

#include <algorithm>

namespace tarnwick {

int next_friend_list_pause_ms(const Config& config, int previous_ms) {
  const int first = std::clamp(config.friend_list_retry_ms, 1, kLongestFriendListPauseMs);
  if (previous_ms <= 0) return first;
  // From 5000: 10000, 20000, 40000, 80000, 160000, then 300000.
  return previous_ms >= kLongestFriendListPauseMs / 2 ? kLongestFriendListPauseMs
                                                      : std::max(previous_ms * 2, first);
}

}  // namespace tarnwick

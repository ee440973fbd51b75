#pragma once
// How long a transport waits before it fetches a friend list again after a failed fetch: the
// configured first pause, doubling with each further failure up to five minutes, so that a
// service that is down for long is not asked every few seconds.

#include "core/config.h"

namespace tarnwick {

inline constexpr int kLongestFriendListPauseMs = 300000;

// The pause after a failed fetch, given the pause before it (0 when the fetch before it went
// through, or when this was the first).
int next_friend_list_pause_ms(const Config& config, int previous_ms);

}  // namespace tarnwick

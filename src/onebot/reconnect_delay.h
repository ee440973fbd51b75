#pragma once
// How long to wait before the next connection attempt: doubling from the first delay up to
// the limit, with up to a fifth added at random so that many clients of one restarted server
// do not all come back in the same instant.

#include <cstdint>

namespace tarnwick::onebot {

struct ReconnectPolicy {
  int first_ms = 1000;
  int limit_ms = 60000;
};

// The delay before attempt number `failures` + 1 after `failures` failed ones (1 for the
// first retry). `random` is any number; its value picks the jitter.
int reconnect_delay_ms(const ReconnectPolicy& policy, int failures, std::uint32_t random);

// Whole seconds of a delay as the status bar shows it (to the nearest, at least 1).
int delay_seconds(int ms);

}  // namespace tarnwick::onebot

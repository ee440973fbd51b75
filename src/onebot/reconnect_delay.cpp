#include "onebot/reconnect_delay.h"

#include <algorithm>

namespace tarnwick::onebot {

int reconnect_delay_ms(const ReconnectPolicy& policy, int failures, std::uint32_t random) {
  std::int64_t base = std::max(1, policy.first_ms);
  const std::int64_t limit = std::max<std::int64_t>(base, policy.limit_ms);
  for (int i = 1; i < failures && base < limit; ++i) base *= 2;
  base = std::min(base, limit);
  std::int64_t jitter = base / 5 == 0 ? 0 : random % (base / 5 + 1);
  return static_cast<int>(base + jitter);
}

int delay_seconds(int ms) {
  // To the nearest second, at least one: the jitter should not turn "1 s" into "2 s".
  return ms <= 0 ? 0 : std::max(1, (ms + 500) / 1000);
}

}  // namespace tarnwick::onebot

/*
 * Grows the pause with failures in a row: with pause 500 and limit 4000, two failures wait 1000
 * ms, eight or more 4000.
 */
#include "core/poll_pacing.h"

#include <algorithm>

namespace tarnwick {

int poll_pause_ms(const Config& config, int failures) {
  if (failures <= 1) return config.poll_pause_ms;
  int limit = std::max(config.poll_backoff_limit_ms, config.poll_pause_ms);
  if (failures >= limit / std::max(config.poll_pause_ms, 1)) return limit;
  return std::min(config.poll_pause_ms * failures, limit);
}

}  // namespace tarnwick

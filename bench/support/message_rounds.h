#pragma once
// Reply latency as a friend sees it: one message at a time through the simulator, timed from
// the queueing of the message to the simulator's record of the reply.

#include <cstdint>
#include <vector>

#include "sim_control.h"

namespace tarnwick::bench {

// Ten rounds to warm up, then `count` timed ones, in milliseconds; a round whose reply does
// not come within 10 s leaves no sample. Each round first waits `settle_ms`, so the client
// under test has finished its last cycle. `since` is the last log entry seen, and moves on.
std::vector<double> message_rounds(const test::SimControl& control, std::uint64_t from,
                                   std::uint64_t& since, int count, int settle_ms);

}  // namespace tarnwick::bench

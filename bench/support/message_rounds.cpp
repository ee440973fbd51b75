/*
 * Times ping-to-reply rounds against the simulator. Each round queues one friend message, then
 * waits up to 10000 ms on the sent-message log. The shared `since` cursor then moves on, so the
 * next round sees only newer replies.
 */
#include "message_rounds.h"

#include <chrono>
#include <thread>

namespace tarnwick::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds, or -1 when the message could not be queued or got no reply.
double one_round(const test::SimControl& control, std::uint64_t from, std::uint64_t& since,
                 int settle_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  auto start = Clock::now();
  // The clock starts before queueing; a non-empty string from send_friend_message is taken as a
  // failure.
  if (!control.send_friend_message(from, "ping").empty()) return -1;
  auto sent = control.sent_messages(since, 10000);
  auto end = Clock::now();
  if (!sent || sent->empty()) return -1;
  since = sent->back().seq;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

std::vector<double> message_rounds(const test::SimControl& control, std::uint64_t from,
                                   std::uint64_t& since, int count, int settle_ms) {
  // Warm-up results are thrown away, but they still move `since` forward.
  for (int i = 0; i < 10; ++i) one_round(control, from, since, settle_ms);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    double ms = one_round(control, from, since, settle_ms);
    if (ms >= 0) samples.push_back(ms);
  }
  return samples;
}

}  // namespace tarnwick::bench

/*
 * Keeps each pending call in a map keyed by its echo number. Answers, the timer and the connection
 * handlers all take calls out through finish. A call is written at once when a connection is open;
 * otherwise its frame waits in unsent_ until flush. connection_lost fails the calls already
 * written, and fail_all empties the table. finish removes a call before running its done, so done
 * may make new calls at any point.
 */
#include "onebot/call_table.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "onebot/api_calls.h"

namespace tarnwick::onebot {

namespace {

using error_code = boost::system::error_code;

constexpr std::string_view kEchoPrefix = "tarnwick-";

}  // namespace

void CallTable::add(const std::string& action, const nlohmann::json& params,
                    std::function<void(CallResult)> done, SessionBase* open) {
  // A full table fails the call at once through done, without using up a number.
  if (calls_.size() >= settings_.max_pending_calls) {
    return done(CallResult{CallFailure::kQueueFull});
  }
  const std::uint64_t number = next_echo_++;
  std::string echo(kEchoPrefix);
  echo += std::to_string(number);
  // Numbers only grow, so the new entry always belongs at the end, and the hint makes the insert
  // constant time.
  PendingCall& call = calls_.emplace_hint(calls_.end(), number, PendingCall{})->second;
  call.done = std::move(done);
  call.deadline = Clock::now() + std::chrono::milliseconds(settings_.call_timeout_ms);
  std::string frame = request_frame(action, params, echo);
  // A timer that is already set points at an earlier or equal deadline, since this call's deadline
  // is the latest.
  if (!timer_set_) arm_timer();
  if (open) {
    call.written = true;
    open->write(std::move(frame));
  } else {
    call.frame = std::move(frame);
    unsent_.push_back(number);
  }
}

std::optional<std::uint64_t> CallTable::echo_number(std::string_view echo) {
  if (!echo.starts_with(kEchoPrefix)) return std::nullopt;
  echo.remove_prefix(kEchoPrefix.size());
  // A leading zero is refused so that each number has one spelling, and 0 is never issued because
  // numbering starts at 1. from_chars fails on overflow or a sign, and the end check refuses
  // trailing text: "tarnwick-42" gives 42, "tarnwick-42x" gives nullopt.
  if (echo.empty() || echo.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  const char* end = echo.data() + echo.size();
  auto [at, error] = std::from_chars(echo.data(), end, number);
  if (error != std::errc() || at != end) return std::nullopt;
  return number;
}

void CallTable::answer(ApiAnswer answer) {
  std::optional<std::uint64_t> number = echo_number(answer.echo);
  if (!number) return;
  auto it = calls_.find(*number);
  // A call still waiting to be sent cannot have been answered.
  if (it == calls_.end() || !it->second.written) return;
  CallResult result;
  result.retcode = answer.retcode;
  result.failure = answer.ok ? CallFailure::kNone : CallFailure::kRetcode;
  result.data = std::move(answer.data);
  finish(*number, std::move(result));
}

void CallTable::flush(SessionBase& open) {
  while (!unsent_.empty()) {
    auto it = calls_.find(unsent_.front());
    unsent_.pop_front();
    // Skips numbers that are no longer in the table.
    if (it == calls_.end()) continue;
    it->second.written = true;
    open.write(std::exchange(it->second.frame, std::string()));
  }
}

void CallTable::connection_lost() {
  // The numbers are collected first because finish erases entries, and done may add new ones while
  // the loop runs.
  std::vector<std::uint64_t> lost;
  for (auto& [number, call] : calls_) {
    if (call.written) lost.push_back(number);
  }
  for (std::uint64_t number : lost) finish(number, CallResult{CallFailure::kConnectionLost});
}

void CallTable::fail_all(CallFailure failure) {
  std::map<std::uint64_t, PendingCall> calls;
  // The map is swapped out first, so calls that a done makes land in the now empty table instead
  // of the one being walked.
  calls.swap(calls_);
  unsent_.clear();
  // The cancelled wait completes with an error code, which the handler ignores.
  timer_.cancel();
  timer_set_ = false;
  for (auto& [number, call] : calls) {
    // One that went out may have been carried out: its outcome is unknown, as on a lost
    // connection.
    call.done(CallResult{call.written ? CallFailure::kConnectionLost : failure});
  }
}

void CallTable::finish(std::uint64_t number, CallResult result) {
  auto it = calls_.find(number);
  if (it == calls_.end()) return;
  // done is moved out and the entry erased before done runs, so done sees a table without this
  // call.
  std::function<void(CallResult)> done = std::move(it->second.done);
  if (!it->second.written) std::erase(unsent_, number);
  calls_.erase(it);
  done(std::move(result));
}

void CallTable::arm_timer() {
  // With no calls the timer stays unset, and the next add arms it.
  if (calls_.empty()) return;
  timer_set_ = true;
  timer_.expires_at(calls_.begin()->second.deadline);
  timer_.async_wait([this](const error_code& ec) {
    if (!ec) on_timer();
  });
}

void CallTable::on_timer() {
  // Cleared first so that an add made by one of the done calls below arms the timer itself; the
  // check after the loop then leaves the timer alone.
  timer_set_ = false;
  const Clock::time_point now = Clock::now();
  // `done` may make calls: the first entry is looked up afresh each time.
  while (!calls_.empty() && calls_.begin()->second.deadline <= now) {
    auto first = calls_.begin();
    finish(first->first,
           CallResult{first->second.written ? CallFailure::kNoAnswer : CallFailure::kNoConnection});
  }
  if (!timer_set_) arm_timer();
}

}  // namespace tarnwick::onebot

#include "onebot/call_table.h"

#include <chrono>
#include <vector>

#include "onebot/api_calls.h"

namespace tarnwick::onebot {

using error_code = boost::system::error_code;

void CallTable::add(const std::string& action, const nlohmann::json& params,
                    std::function<void(CallResult)> done, SessionBase* open) {
  if (calls_.size() >= settings_.max_pending_calls) {
    return done(CallResult{CallFailure::kQueueFull});
  }
  std::string echo = "tarnwick-" + std::to_string(next_echo_++);
  PendingCall& call = calls_[echo];
  call.frame = request_frame(action, params, echo);
  call.done = std::move(done);
  call.deadline = std::make_unique<boost::asio::steady_timer>(ioc_);
  call.deadline->expires_after(std::chrono::milliseconds(settings_.call_timeout_ms));
  call.deadline->async_wait([this, echo](const error_code& ec) {
    if (ec) return;
    auto it = calls_.find(echo);
    if (it == calls_.end()) return;
    finish(echo,
           CallResult{it->second.written ? CallFailure::kNoAnswer : CallFailure::kNoConnection});
  });
  if (open) {
    call.written = true;
    open->write(call.frame);
  } else {
    unsent_.push_back(echo);
  }
}

void CallTable::answer(ApiAnswer answer) {
  auto it = calls_.find(answer.echo);
  if (it == calls_.end() || !it->second.written) return;
  CallResult result;
  result.retcode = answer.retcode;
  result.failure = answer.ok ? CallFailure::kNone : CallFailure::kRetcode;
  result.data = std::move(answer.data);
  finish(answer.echo, std::move(result));
}

void CallTable::flush(SessionBase& open) {
  while (!unsent_.empty()) {
    auto it = calls_.find(unsent_.front());
    unsent_.pop_front();
    if (it == calls_.end()) continue;
    it->second.written = true;
    open.write(it->second.frame);
  }
}

void CallTable::connection_lost() {
  std::vector<std::string> lost;
  for (auto& [echo, call] : calls_) {
    if (call.written) lost.push_back(echo);
  }
  for (const std::string& echo : lost) finish(echo, CallResult{CallFailure::kConnectionLost});
}

void CallTable::fail_all(CallFailure failure) {
  std::map<std::string, PendingCall> calls;
  calls.swap(calls_);
  unsent_.clear();
  for (auto& [echo, call] : calls) {
    if (call.deadline) call.deadline->cancel();
    // One that went out may have been carried out: its outcome is unknown, as on a lost
    // connection.
    call.done(CallResult{call.written ? CallFailure::kConnectionLost : failure});
  }
}

void CallTable::finish(const std::string& echo, CallResult result) {
  auto it = calls_.find(echo);
  if (it == calls_.end()) return;
  std::function<void(CallResult)> done = std::move(it->second.done);
  if (it->second.deadline) it->second.deadline->cancel();
  if (!it->second.written) std::erase(unsent_, echo);
  calls_.erase(it);
  done(std::move(result));
}

}  // namespace tarnwick::onebot

#include "core/send_lines.h"

#include <utility>

namespace tarnwick {

std::string conversation_key(const IncomingMessage& message) {
  return message.group.empty() ? "u" + message.sender : "g" + message.group;
}

SendLines::SendLines(Start start, Finished finished)
    : start_(std::move(start)), finished_(std::move(finished)) {}

void SendLines::submit(std::vector<DecidedReply> replies) {
  Steps steps;
  {
    std::lock_guard lock(mutex_);
    for (DecidedReply& reply : replies) {
      if (waiting_ >= kMaxWaiting) {
        // Memory stays bounded when sends hang and messages keep coming: the reply is not
        // sent, and its row says so at once.
        if (!reply.to_send.empty()) {
          reply.column = sent_column({SendOutcome::kNotSent, "发送队列已满"}, reply.to_send);
          reply.to_send.clear();
        }
        steps.finished.push_back(std::move(reply));
        continue;
      }
      std::string key = conversation_key(reply.message);
      Line& line = lines_[key];
      line.entries.push_back({std::move(reply)});
      ++waiting_;
      // A line that held entries already moves on when its front entry finishes.
      if (line.entries.size() == 1) advance(key, steps);
    }
  }
  run(std::move(steps));
}

std::size_t SendLines::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void SendLines::advance(const std::string& key, Steps& steps) {
  auto it = lines_.find(key);
  Line& line = it->second;
  while (!line.entries.empty() && line.entries.front().reply.to_send.empty()) {
    steps.finished.push_back(std::move(line.entries.front().reply));
    line.entries.pop_front();
    --waiting_;
  }
  if (line.entries.empty()) {
    lines_.erase(it);
  } else {
    // Lines that waited for a slot before this one get theirs first.
    ready_.push_back(key);
  }
  while (in_flight_ < kMaxInFlight && !ready_.empty()) {
    std::string next = std::move(ready_.front());
    ready_.pop_front();
    ++in_flight_;
    lines_[next].sending = true;
    steps.to_start.push_back(std::move(next));
  }
}

void SendLines::run(Steps steps) {
  for (DecidedReply& reply : steps.finished) finished_(std::move(reply));
  for (const std::string& key : steps.to_start) start_front(key, 0);
}

void SendLines::start_front(const std::string& key, int delay_ms) {
  const DecidedReply* reply = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The front entry stays in place (and unchanged) while its send is under way; an
    // unordered_map's and a deque's elements keep their addresses as others come and go.
    reply = &lines_.at(key).entries.front().reply;
  }
  start_(*reply, delay_ms, [self = shared_from_this(), key](SendResult result) {
    self->on_done(key, std::move(result));
  });
}

void SendLines::on_done(const std::string& key, SendResult result) {
  Steps steps;
  bool retry = false;
  {
    std::lock_guard lock(mutex_);
    Line& line = lines_.at(key);
    Entry& entry = line.entries.front();
    if (may_retry(result) && !entry.retried) {
      entry.retried = true;
      retry = true;
    } else {
      entry.reply.column = sent_column(result, entry.reply.to_send);
      steps.finished.push_back(std::move(entry.reply));
      line.entries.pop_front();
      line.sending = false;
      --waiting_;
      --in_flight_;
      advance(key, steps);
    }
  }
  if (retry) start_front(key, kSendRetryPauseMs);
  run(std::move(steps));
}

}  // namespace tarnwick

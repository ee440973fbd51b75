#include <chrono>
#include <utility>

#include "core/bot_context.h"
#include "core/group_link.h"
#include "core/onebot_link.h"
#include "core/onebot_texts.h"
#include "core/reply_step.h"

// The link's worker: it takes what the connection queued, decides the replies of messages
// that came together as one batch and records the replies whose outcome is known.
namespace tarnwick {

namespace {

// Replies that finish one by one in a burst are gathered this long before their rows go out,
// so that the worker wakes once per batch of them rather than once per reply.
constexpr auto kGatherFinished = std::chrono::milliseconds(5);

}  // namespace

OneBotLink::WorkerBatch OneBotLink::take_batch() {
  WorkerBatch taken;
  std::unique_lock lock(mutex_);
  const auto woken = [this] { return stopping_ || !jobs_.empty(); };
  if (friends_retry_at_) {
    wake_.wait_until(lock, *friends_retry_at_, woken);
  } else {
    wake_.wait(lock, woken);
  }
  // Only finished replies: more follow shortly in a burst.
  const auto more_than_finished = [this] {
    return stopping_ || jobs_.size() > queued_finished_ ||
           queued_finished_ >= kMaxQueuedMessages / 2;
  };
  if (!more_than_finished()) wake_.wait_for(lock, kGatherFinished, more_than_finished);
  taken.jobs.swap(jobs_);
  queued_messages_ = 0;
  queued_finished_ = 0;
  taken.dropped = std::exchange(dropped_messages_, 0);
  taken.client = client_;
  taken.lines = lines_;
  taken.generation = generation_;
  worker_groups_ = groups_;
  taken.stopping = stopping_;
  return taken;
}

void OneBotLink::worker_loop() {
  while (true) {
    WorkerBatch taken = take_batch();
    if (taken.stopping) return record_finished(taken.jobs);
    if (!taken.client || !taken.lines) {
      record_finished(taken.jobs);
      continue;
    }
    if (taken.jobs.empty()) {
      // Only the friend list's next try woke the worker.
      if (connected_ && friends_retry_at_ &&
          std::chrono::steady_clock::now() >= *friends_retry_at_) {
        load_friends(taken.client);
      }
      continue;
    }
    // A new start counts its own unanswered messages.
    if (taken.generation != counted_generation_) {
      counted_generation_ = taken.generation;
      unanswered_ = 0;
    }
    run_batch(taken);
    if (taken.dropped > 0) {
      unanswered_ += taken.dropped;
      if (connected_) show_connected_status();
    }
    if (connected_) answer_here_from_now(taken.generation);
  }
}

void OneBotLink::run_batch(WorkerBatch& taken) {
  // Messages that arrived together are decided as one batch (one read of word.ini), and
  // replies that finished together are recorded in one window hop; a status change or a
  // connect in between ends the batch, so the window shows things in the order they
  // happened.
  std::vector<IncomingMessage> messages;
  std::vector<DecidedReply> finished;
  auto answer = [&] {
    record_replies(ctx_, std::move(finished));
    finished.clear();
    if (messages.empty()) return;
    taken.lines->submit(decide_replies(ctx_, std::move(messages), account_));
    messages.clear();
  };
  for (QueuedJob& queued : taken.jobs) {
    if (auto* done = std::get_if<Finished>(&queued.job)) {
      finished.push_back(std::move(done->reply));
      continue;
    }
    if (queued.generation != taken.generation) continue;
    if (auto* status = std::get_if<onebot::LinkStatus>(&queued.job)) {
      answer();
      take_status(*status);
    } else if (std::holds_alternative<Connected>(queued.job)) {
      answer();
      load_account_and_friends(taken.client);
    } else if (std::holds_alternative<ReloadFriends>(queued.job)) {
      answer();
      if (connected_) load_friends(taken.client);
    } else if (auto incoming = incoming_of(queued.job, worker_groups_.settings, account_)) {
      messages.push_back(std::move(*incoming));
    }
  }
  answer();
}

void OneBotLink::take_status(const onebot::LinkStatus& status) {
  if (status.state == onebot::LinkState::kOtherAccount) {
    // The connection that serves the bot stays; the refusal is said beside it.
    ctx_.status.set_note(StatusNote::kOtherAccount, onebot_status_text(status));
    return;
  }
  // The connected text waits for the account number (load_account_and_friends).
  if (status.state != onebot::LinkState::kConnected) {
    connected_ = false;
    friends_retry_at_.reset();
    ctx_.status.change([&status](StatusFacts& facts) {
      facts.phase = onebot_status_text(status);
      facts.note(StatusNote::kOtherAccount).clear();
      return true;
    });
  }
  if (status.state == onebot::LinkState::kRefused) given_up_ = true;
}

std::optional<IncomingMessage> OneBotLink::incoming_of(Job& job, const GroupSettings& groups,
                                                       const std::string& account) {
  if (auto* group = std::get_if<onebot::GroupMessage>(&job)) {
    if (!first_delivery(group_delivery_key(*group))) return std::nullopt;
    return group_incoming(*group, groups, account);
  }
  auto* message = std::get_if<onebot::PrivateMessage>(&job);
  if (!message || !first_delivery(private_delivery_key(*message))) return std::nullopt;
  // No text, no keyword: pictures and the like alone are not answered.
  if (message->text.keyword.empty()) return std::nullopt;
  // Taken, not copied: a message may be megabytes long. A plain text has no shown text of
  // its own, and shows as it is matched.
  return IncomingMessage{std::to_string(message->user_id), std::move(message->text.keyword),
                         std::move(message->text.shown)};
}

void OneBotLink::record_finished(std::deque<QueuedJob>& batch) {
  std::vector<DecidedReply> finished;
  for (QueuedJob& queued : batch) {
    if (auto* done = std::get_if<Finished>(&queued.job)) finished.push_back(std::move(done->reply));
  }
  record_replies(ctx_, std::move(finished));
}

}  // namespace tarnwick

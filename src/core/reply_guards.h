#pragma once
// The loop guard and the flood guard: whether one more reply may go to a friend or into a
// group, given the replies that went there lately. One object per bot context, shared by every
// transport and worker that answers through it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/reply_settings.h"

namespace tarnwick {

enum class ReplyVerdict {
  kSend,
  kOwnAccount,        // the message came from the bot's own account
  kSameReplyLimit,    // the same reply went to this friend too often lately
  kFriendLimit,       // too many replies went to this friend within a minute
  kGroupLimit,        // too many replies went into this group within a minute
  kFallbackCooldown,  // a fallback reply went to this friend too shortly before
};

class ReplyGuards {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether `reply` may go to `sender` at `now`; a kSend verdict counts the reply as sent
  // (a send that then fails still counts: it may well have reached the friend). `group` is
  // the group the message came from ("" for a friend's): a member of a group is counted
  // apart from the same account elsewhere, and the group as a whole by per_group_limit.
  // `own_account` is the bot's own number as its transport knows it ("" when unknown);
  // `fallback` says the reply is the one of "未知命令".
  ReplyVerdict admit(const ReplySettings& settings, const std::string& sender,
                     const std::string& group, const std::string& own_account,
                     const std::string& reply, bool fallback, Clock::time_point now);

 private:
  // Drops the times before `since` from the front of `times`.
  static void forget_before(std::deque<Clock::time_point>& times, Clock::time_point since);
  // Drops whatever no guard can look at any more, so that many friends or replies over a
  // long run do not pile up.
  void sweep(const ReplySettings& settings, Clock::time_point now);

  std::mutex mutex_;
  // Keys are the friend's number, or "<member>@<group>" for a member of a group.
  // Per friend and reply text: when it was sent, oldest first.
  std::map<std::pair<std::string, std::string>, std::deque<Clock::time_point>> same_reply_;
  // Per friend: when a reply was sent within the last minute, oldest first.
  std::map<std::string, std::deque<Clock::time_point>> per_friend_;
  // Per group: when a reply went into it within the last minute, oldest first.
  std::map<std::string, std::deque<Clock::time_point>> per_group_;
  // Per friend: when the last fallback reply was sent.
  std::map<std::string, Clock::time_point> last_fallback_;
  std::uint32_t admits_ = 0;
};

// The mark put before a reply that was not sent, in the event row's reply column.
std::string verdict_mark(ReplyVerdict verdict);

}  // namespace tarnwick

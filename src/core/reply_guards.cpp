/*
 * Decides, under one mutex, whether a reply may go out. A reply to the own account is refused at
 * once; any other must pass a windowed count of the same text to the same person, per-minute
 * counts for the person and the group, and a cooldown for fallback replies. Every 256th call
 * sweeps out aged records.
 */
#include "core/reply_guards.h"

namespace tarnwick {

namespace {

constexpr std::chrono::seconds kFriendWindow{60};
// How many admits pass between two sweeps of the records nobody looks at any more.
constexpr std::uint32_t kSweepEvery = 256;

}  // namespace

void ReplyGuards::forget_before(std::deque<Clock::time_point>& times, Clock::time_point since) {
  while (!times.empty() && times.front() <= since) times.pop_front();
}

ReplyVerdict ReplyGuards::admit(const ReplySettings& settings, const std::string& sender,
                                const std::string& group, const std::string& own_account,
                                const std::string& reply, bool fallback, Clock::time_point now) {
  // Checked before the lock; an empty own account turns this test off.
  if (!own_account.empty() && sender == own_account) return ReplyVerdict::kOwnAccount;
  // A sender in a group is counted apart from the same sender alone or in another group.
  const std::string who = group.empty() ? sender : sender + "@" + group;

  std::lock_guard lock(mutex_);
  // The unsigned count wraps at 2^32, a multiple of 256, so the sweep spacing holds across the
  // wrap.
  if (++admits_ % kSweepEvery == 0) sweep(settings, now);

  const bool same_on = settings.same_reply_limit > 0 && settings.same_reply_window > 0;
  std::deque<Clock::time_point>* same = nullptr;
  if (same_on) {
    same = &same_reply_[{who, reply}];
    forget_before(*same, now - std::chrono::seconds(settings.same_reply_window));
    // Stamps at or before the window start drop out: with limit 3 and window 10 s, a fourth same
    // reply within 10 s is refused.
    if (same->size() >= static_cast<std::size_t>(settings.same_reply_limit)) {
      return ReplyVerdict::kSameReplyLimit;
    }
  }
  std::deque<Clock::time_point>* recent = nullptr;
  if (settings.per_friend_limit > 0) {
    recent = &per_friend_[who];
    forget_before(*recent, now - kFriendWindow);
    if (recent->size() >= static_cast<std::size_t>(settings.per_friend_limit)) {
      return ReplyVerdict::kFriendLimit;
    }
  }
  std::deque<Clock::time_point>* in_group = nullptr;
  if (!group.empty() && settings.per_group_limit > 0) {
    in_group = &per_group_[group];
    forget_before(*in_group, now - kFriendWindow);
    if (in_group->size() >= static_cast<std::size_t>(settings.per_group_limit)) {
      return ReplyVerdict::kGroupLimit;
    }
  }
  if (fallback && settings.fallback_cooldown > 0) {
    auto last = last_fallback_.find(who);
    if (last != last_fallback_.end() &&
        now - last->second < std::chrono::seconds(settings.fallback_cooldown)) {
      return ReplyVerdict::kFallbackCooldown;
    }
    // Set only after every counting check passed, so only a reply that will be sent restarts the
    // cooldown.
    last_fallback_[who] = now;
  }
  // Stamping only now keeps refused attempts out of every limit.
  if (same != nullptr) same->push_back(now);
  if (recent != nullptr) recent->push_back(now);
  if (in_group != nullptr) in_group->push_back(now);
  return ReplyVerdict::kSend;
}

void ReplyGuards::sweep(const ReplySettings& settings, Clock::time_point now) {
  const auto same_since = now - std::chrono::seconds(settings.same_reply_window);
  for (auto it = same_reply_.begin(); it != same_reply_.end();) {
    forget_before(it->second, same_since);
    // The lookups in admit create entries that stay empty when the reply is refused; these are
    // erased here too.
    it = it->second.empty() ? same_reply_.erase(it) : std::next(it);
  }
  for (auto* per_minute : {&per_friend_, &per_group_}) {
    for (auto it = per_minute->begin(); it != per_minute->end();) {
      forget_before(it->second, now - kFriendWindow);
      it = it->second.empty() ? per_minute->erase(it) : std::next(it);
    }
  }
  const auto cooldown = std::chrono::seconds(settings.fallback_cooldown);
  for (auto it = last_fallback_.begin(); it != last_fallback_.end();) {
    // A fallback cooldown of zero or less clears every entry.
    it = now - it->second >= cooldown ? last_fallback_.erase(it) : std::next(it);
  }
}

std::string verdict_mark(ReplyVerdict verdict) {
  switch (verdict) {
    case ReplyVerdict::kSend:
      return {};
    case ReplyVerdict::kOwnAccount:
      return "[未发送：本机账号] ";
    case ReplyVerdict::kSameReplyLimit:
      return "[未发送：重复太多] ";
    case ReplyVerdict::kFriendLimit:
      return "[未发送：回复太频繁] ";
    case ReplyVerdict::kGroupLimit:
      return "[未发送：群内回复太频繁] ";
    case ReplyVerdict::kFallbackCooldown:
      return "[未发送：未知命令冷却中] ";
  }
  return {};
}

}  // namespace tarnwick

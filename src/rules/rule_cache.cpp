#include "rules/rule_cache.h"

#include <ctime>

namespace tarnwick {

namespace {

// The file system stamps a change with a coarse clock: two writes within one tick of it may
// leave size and time alike. A version younger than this is therefore read again and
// compared by content until it has aged.
constexpr long long kRacySeconds = 2;

bool is_recent(const RuleFileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - stamp.modified_seconds < kRacySeconds;
}

}  // namespace

RuleCache::Rules RuleCache::rules(const std::string& path) {
  std::lock_guard hold(lock_);
  // A file that is unreadable is asked again each time: its stamp says too little to tell
  // one state of it from the next.
  const bool same_file = set_ && path == path_ && stamp_.state != RuleFileState::kUnreadable;
  if (same_file && !recent_ && rule_file_stamp(path) == stamp_) return {set_, false};
  RuleFileStamp stamp;
  RuleText text = read_rule_text(path, stamp);
  recent_ = stamp.state == RuleFileState::kRead && is_recent(stamp);
  const bool unchanged = same_file && stamp.state == stamp_.state && text.text == text_.text &&
                         text.encoding == text_.encoding;
  stamp_ = stamp;
  if (unchanged) return {set_, false};
  set_ = std::make_shared<const RuleSet>(text);
  text_ = std::move(text);
  path_ = path;
  return {set_, true};
}

std::shared_ptr<const RuleSet> RuleCache::kept(const std::string& path) {
  std::unique_lock hold(lock_, std::try_to_lock);
  if (!hold.owns_lock() || !set_ || recent_ || path != path_ ||
      stamp_.state == RuleFileState::kUnreadable) {
    return nullptr;
  }
  if (!(rule_file_stamp(path) == stamp_)) return nullptr;
  return set_;
}

}  // namespace tarnwick

#pragma once
// The rules of one reading of word.ini, ready to answer messages: exact keywords in a hash
// table, the keywords of the other modes in file order with their patterns compiled. A
// message is answered by the section spelled exactly as its text, else by an exact keyword
// marked to ignore case, else by the first other rule in file order whose mode matches,
// else by "未知命令". Keywords and messages meet as UTF-8, so that a byte of a double-byte
// character never passes for an ASCII letter. A set never changes once built; threads share it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/rule_entries.h"
#include "rules/rule_text.h"

namespace tarnwick {

struct ReplyRule {
  std::string keyword;  // UTF-8
  RuleOptions options;
  std::string reply;  // UTF-8, lines joined with CR LF
  // With options.random: the reply's non-empty lines, one of which answers.
  std::vector<std::string> alternatives;
};

class RuleSet {
 public:
  RuleSet() = default;
  explicit RuleSet(const RuleText& rules);
  RuleSet(RuleSet&&) noexcept;
  RuleSet& operator=(RuleSet&&) noexcept;
  ~RuleSet();

  // The rule that answers `message` (local text), not counting "未知命令"'s fallback; null
  // when no rule does.
  const ReplyRule* find(std::string_view message) const;
  // The rule of "未知命令"; null when the file has none.
  const ReplyRule* fallback() const;

  // Every usable rule, in file order (a later section of a name already seen is left out, as
  // the profile reader never reaches it).
  const std::vector<ReplyRule>& rules() const { return rules_; }
  // The keywords (local text) of "正则" rules whose pattern does not compile: left out.
  const std::vector<std::string>& bad_patterns() const { return bad_patterns_; }
  RuleFileState state() const { return state_; }

 private:
  struct Matcher;
  // Looked up by a view of the message: a message may be megabytes long, and is not copied.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using KeywordTable = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
  std::vector<ReplyRule> rules_;
  KeywordTable exact_;              // UTF-8 keyword -> rule
  KeywordTable folded_;             // folded UTF-8 keyword -> rule
  std::size_t longest_folded_ = 0;  // bytes of the longest key in folded_
  std::vector<Matcher> others_;
  const ReplyRule* fallback_ = nullptr;
  std::vector<std::string> bad_patterns_;
  RuleFileState state_ = RuleFileState::kMissing;
};

// The problem with `keyword` as a "正则" pattern (local text, e.g. "正则表达式无效：...");
// "" when it compiles.
std::string pattern_problem(std::string_view keyword);

// The status-bar note for rules left out because their pattern does not compile, naming
// their keywords (local text).
std::string bad_patterns_text(const std::vector<std::string>& keywords);

// A uniform pick among n alternatives that threads may share.
class RandomPick {
 public:
  RandomPick();  // seeded from the system's random device
  explicit RandomPick(std::uint64_t seed);
  // A number below n (n > 0).
  std::size_t operator()(std::size_t n);

 private:
  std::mutex lock_;
  std::mt19937_64 engine_;
};

// The text that `rule` answers with: its reply, or one of its alternatives ("" when a random
// rule has none).
std::string reply_text(const ReplyRule& rule, RandomPick& pick);

}  // namespace tarnwick

/*
 * Turns one decoded rule text into a RuleSet that can answer messages. The constructor walks the
 * profile sections in file order and keeps only the first section of each name. Each rule's
 * keyword, match keys and reply are decoded to UTF-8. Exact keywords go into hash tables, one of
 * them keyed by ASCII-folded text for rules that ignore case. All other modes go into an ordered
 * matcher list, with patterns compiled once here. find tries those tables and then that list in
 * order; reply_text then picks the answering text through a shared, mutex-guarded RandomPick.
 */
#include "rules/rule_set.h"

#include <algorithm>
#include <unordered_set>

#include "regex/compiled_pattern.h"
#include "text/encoding.h"
#include "text/text_blanks.h"

namespace tarnwick {

namespace {

// Copies the text and passes every byte through ascii_lower, so callers fold both keys and
// messages the same way.
std::string fold_ascii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = ascii_lower(c);
  return folded;
}

// A section name of the rule text as UTF-8.
std::string match_text_of_name(const std::string& name, RuleEncoding encoding) {
  return from_rule_charset(name, encoding);
}

// The non-empty lines of a reply.
std::vector<std::string> reply_alternatives(std::string_view reply) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= reply.size()) {
    std::size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    if (!line.empty()) lines.emplace_back(line);
    // A CR LF pair is one break; a lone CR or LF is one break. For "a\r\n\r\nb", the breaks at 1
    // and 3 give "a" and an empty line, which is skipped, then "b". The loop condition `start <=
    // size` lets the text after the last break be read.
    start = end + (reply.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

// Whether `text` at `at` reads as `folded_key` (ASCII letters folded) does.
bool matches_folded_at(std::string_view text, std::size_t at, std::string_view folded_key) {
  // Callers pass `at` no greater than text.size(), so this subtraction cannot wrap.
  if (text.size() - at < folded_key.size()) return false;
  for (std::size_t i = 0; i < folded_key.size(); ++i) {
    if (ascii_lower(text[at + i]) != folded_key[i]) return false;
  }
  return true;
}

// Whether `text`, its ASCII letters folded, holds `folded_key`; without a folded copy of it.
bool contains_folded(std::string_view text, std::string_view folded_key) {
  if (folded_key.empty()) return true;
  // A plain scan at every offset, costing up to the message length times the key length.
  for (std::size_t at = 0; at + folded_key.size() <= text.size(); ++at) {
    if (matches_folded_at(text, at, folded_key)) return true;
  }
  return false;
}

CompiledPattern compile_rule_pattern(std::string_view utf8, bool ignore_case) {
  // ^ and $ stand for the message's start and end; a message of several lines is one text.
  return compile_pattern(utf8_to_utf16(utf8), RegexOptions{ignore_case, false});
}

}  // namespace

// A rule of a mode other than exact, with what it is matched by.
struct RuleSet::Matcher {
  std::size_t rule = 0;
  std::string key;  // UTF-8, folded when the rule ignores case
  CompiledPattern pattern;
};

RuleSet::RuleSet(RuleSet&&) noexcept = default;
RuleSet& RuleSet::operator=(RuleSet&&) noexcept = default;
RuleSet::~RuleSet() = default;

RuleSet::RuleSet(const RuleText& rules) : state_(rules.state) {
  const ProfileFormat format{rule_charset(rules.encoding), true};
  std::vector<ProfileSection> sections = profile_sections(rules.text, format);
  const std::string fallback_name = rule_key(kUnknownCommandKeyword, rules.encoding);
  std::unordered_set<std::string_view> seen;
  rules_.reserve(sections.size());
  for (const ProfileSection& section : sections) {
    // `seen` holds views into `sections`, which lives until the constructor ends. A repeated name
    // is skipped, so the first section wins, as the profile reader does.
    if (!seen.insert(section.name).second) continue;
    ReplyRule rule;
    rule.keyword = from_rule_charset(section.name, rules.encoding);
    rule.options = options_from_entries(section.entries, rules.encoding);
    // "未知命令" answers what nothing else does; as a keyword it is only itself.
    if (section.name == fallback_name) rule.options.mode = MatchMode::kExact;
    rule.reply = reply_from_entries(section.entries, rules.encoding);
    if (rule.options.random) rule.alternatives = reply_alternatives(rule.reply);
    std::string key = match_text_of_name(section.name, rules.encoding);
    // An empty key would let a contains or starts-with rule match every message, so such a rule is
    // dropped. An exact rule with an empty key is kept.
    if (rule.options.mode != MatchMode::kExact && key.empty()) continue;

    Matcher matcher;
    if (rule.options.mode == MatchMode::kPattern) {
      matcher.pattern = compile_rule_pattern(key, rule.options.ignore_case);
      // A pattern that does not compile leaves its rule out of the set; only its keyword is kept,
      // in bad_patterns_.
      if (!matcher.pattern.code) {
        bad_patterns_.push_back(rule.keyword);
        continue;
      }
    }
    const std::size_t index = rules_.size();
    if (rule.options.mode == MatchMode::kExact) {
      exact_.emplace(key, index);
      if (rule.options.ignore_case) {
        // When two ignore-case keywords fold to the same key, emplace keeps the earlier rule.
        longest_folded_ = std::max(longest_folded_, key.size());
        folded_.emplace(fold_ascii(key), index);
      }
    } else {
      matcher.rule = index;
      matcher.key = rule.options.ignore_case ? fold_ascii(key) : key;
      others_.push_back(std::move(matcher));
    }
    rules_.push_back(std::move(rule));
  }
  auto fallback = exact_.find(match_text_of_name(fallback_name, rules.encoding));
  // Points into rules_, which receives no more elements after this point.
  if (fallback != exact_.end()) fallback_ = &rules_[fallback->second];
}

const ReplyRule* RuleSet::find(std::string_view text) const {
  if (auto it = exact_.find(text); it != exact_.end()) return &rules_[it->second];
  // Folded only when it could be a folded keyword: a long message is not copied.
  if (!folded_.empty() && text.size() <= longest_folded_) {
    if (auto it = folded_.find(fold_ascii(text)); it != folded_.end()) return &rules_[it->second];
  }
  // The UTF-16 copy is made at most once, and only when a pattern rule is reached.
  std::u16string units;
  bool have_units = false;
  for (const Matcher& matcher : others_) {
    const ReplyRule& rule = rules_[matcher.rule];
    const bool fold = rule.options.ignore_case;
    bool hit = false;
    switch (rule.options.mode) {
      case MatchMode::kContains:
        hit = fold ? contains_folded(text, matcher.key)
                   : text.find(matcher.key) != std::string_view::npos;
        break;
      case MatchMode::kStartsWith:
        hit = fold ? matches_folded_at(text, 0, matcher.key) : text.starts_with(matcher.key);
        break;
      case MatchMode::kPattern: {
        if (!have_units) {
          units = utf8_to_utf16(text);
          have_units = true;
        }
        // A search that fails (its step budget spent) is no match.
        auto found = find_matches(matcher.pattern, units, false);
        // Both a failed search (nullopt) and an empty result count as no hit.
        hit = found && found->size() > 0;
        break;
      }
      case MatchMode::kExact:
        // Exact rules are never placed in others_.
        break;
    }
    if (hit) return &rule;
  }
  return nullptr;
}

const ReplyRule* RuleSet::fallback() const {
  return fallback_;
}

std::string pattern_problem(std::string_view keyword) {
  if (keyword.empty()) return "正则表达式不能为空!";
  // The test compile is case-sensitive; ignore_case does not affect whether a pattern compiles.
  if (!compile_rule_pattern(std::string(keyword), false).code) {
    return "正则表达式无效：" + std::string(keyword);
  }
  return std::string();
}

std::string bad_patterns_text(const std::vector<std::string>& keywords) {
  constexpr std::size_t kNamed = 3;
  std::string text = "正则表达式无效，规则未启用：";
  for (std::size_t i = 0; i < keywords.size() && i < kNamed; ++i) {
    if (i > 0) text += "、";
    text += keywords[i];
  }
  // With five keywords, the first three are named, then " 等5条" is appended.
  if (keywords.size() > kNamed) text += " 等" + std::to_string(keywords.size()) + "条";
  return text;
}

RandomPick::RandomPick() : engine_(std::random_device{}()) {}
RandomPick::RandomPick(std::uint64_t seed) : engine_(seed) {}

std::size_t RandomPick::operator()(std::size_t n) {
  std::lock_guard hold(lock_);
  // The lock serialises threads sharing one engine. An n of 0 would make the upper bound wrap.
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
}

std::string reply_text(const ReplyRule& rule, RandomPick& pick) {
  if (!rule.options.random) return rule.reply;
  // A random rule whose reply has only empty lines answers with "".
  if (rule.alternatives.empty()) return std::string();
  return rule.alternatives[pick(rule.alternatives.size())];
}

}  // namespace tarnwick

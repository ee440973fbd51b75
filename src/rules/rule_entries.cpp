/*
 * Turns the entries of one rule's section into a reply and options, and builds the key names a
 * writer needs. Keys are stored in the rule text's charset, so each lookup first converts its
 * local key with rule_key. Values read from the file are converted back to local text before they
 * are compared or returned. reply_from_entries joins the numbered continuation lines, and
 * options_from_entries reads the mode and the yes/no keys.
 */
#include "rules/rule_entries.h"

#include <map>

#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

// At most `limit` bytes, without a character cut in half.
std::string cut_reply(std::string text, std::size_t limit) {
  text.resize(utf8_prefix(text, limit).size());
  return text;
}

// The value of the first entry named `key` (our keys hold no ASCII letters, so the exact
// comparison is the profile reader's case-blind one).
const std::string* first_value(const std::vector<ProfileEntry>& entries, std::string_view key) {
  for (const ProfileEntry& entry : entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

bool is_yes(const std::string* value, RuleEncoding encoding) {
  // A missing key (null) reads as no, as does any value other than the yes value in the text's
  // charset.
  return value != nullptr && *value == rule_key(kYesValue, encoding);
}

}  // namespace

std::optional<unsigned long> decimal(std::string_view digits, unsigned long limit) {
  if (digits.empty()) return std::nullopt;
  unsigned long number = 0;
  for (char c : digits) {
    // Any non-digit fails the whole number, and a digit is refused once the number so far is above
    // limit/10. '12' gives 1, then 12.
    if (c < '0' || c > '9' || number > limit / 10) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

std::string_view match_mode_name(MatchMode mode) {
  switch (mode) {
    case MatchMode::kContains:
      return "包含";
    case MatchMode::kStartsWith:
      return "开头";
    case MatchMode::kPattern:
      return "正则";
    // kExact and any value outside the four named ones share the exact mode's name.
    case MatchMode::kExact:
      break;
  }
  return "完全";
}

std::optional<MatchMode> match_mode_from_name(std::string_view name) {
  for (MatchMode mode : kAllMatchModes) {
    if (name == match_mode_name(mode)) return mode;
  }
  return std::nullopt;
}

std::string rule_key(std::string_view local_key, RuleEncoding encoding) {
  // A key that cannot be converted is used in its local bytes.
  return to_rule_charset(local_key, encoding).value_or(std::string(local_key));
}

std::optional<unsigned long> continuation_number(std::string_view key, std::string_view reply_key) {
  // '回复内容#12' gives 12, while '回复内容#' (no digits), '回复内容#x' and '回复内容' alone give nullopt.
  if (!key.starts_with(reply_key)) return std::nullopt;
  key.remove_prefix(reply_key.size());
  if (!key.starts_with(kReplyContinuationMark)) return std::nullopt;
  return decimal(key.substr(kReplyContinuationMark.size()), 1000000000);
}

std::string continuation_key(std::string_view reply_key, std::size_t number) {
  std::string key(reply_key);
  key += kReplyContinuationMark;
  key += std::to_string(number);
  return key;
}

std::string reply_from_entries(const std::vector<ProfileEntry>& entries, RuleEncoding encoding) {
  const std::string reply_key = rule_key(kReplyKey, encoding);
  const std::string* first = nullptr;
  std::map<unsigned long, const std::string*> further;
  for (const ProfileEntry& entry : entries) {
    if (first == nullptr && entry.key == reply_key) {
      first = &entry.value;
    } else if (auto number = continuation_number(entry.key, reply_key)) {
      further.emplace(*number, &entry.value);  // the first of a number wins
    }
  }
  if (first == nullptr) return std::string();
  std::string reply = from_rule_charset(*first, encoding);
  // Numbering starts at 2 and stops at the first gap: with #2, #3 and #5 present, #5 is left out.
  // It also stops once the reply has passed the limit, and the cut below trims it to
  // kMaxReplyBytes.
  for (unsigned long number = 2;; ++number) {
    auto it = further.find(number);
    if (it == further.end() || reply.size() > kMaxReplyBytes) break;
    reply += kReplyLineBreak;
    reply += from_rule_charset(*it->second, encoding);
  }
  return cut_reply(std::move(reply), kMaxReplyBytes);
}

RuleOptions options_from_entries(const std::vector<ProfileEntry>& entries, RuleEncoding encoding) {
  RuleOptions options;
  if (const std::string* mode = first_value(entries, rule_key(kMatchModeKey, encoding))) {
    // The stored name is converted to local text before it is compared with the mode names.
    options.mode =
        match_mode_from_name(from_rule_charset(*mode, encoding)).value_or(MatchMode::kExact);
  }
  options.ignore_case = is_yes(first_value(entries, rule_key(kIgnoreCaseKey, encoding)), encoding);
  options.random = is_yes(first_value(entries, rule_key(kRandomReplyKey, encoding)), encoding);
  return options;
}

}  // namespace tarnwick

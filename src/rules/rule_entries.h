#pragma once
// What one rule's section holds: the reply under "回复内容" (with its continuation lines
// "回复内容#2", ...), and the keys that say how the keyword matches and how the reply is
// picked. A profile reader that knows only "回复内容" ignores the other keys, so a file with
// them still reads as the plain exact-keyword rules it was before.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/profile_file.h"
#include "rules/rule_text.h"

namespace tarnwick {

// The reply key, and the prefix of its continuation keys ("回复内容#2", ...).
inline constexpr std::string_view kReplyKey = "回复内容";
inline constexpr std::string_view kReplyContinuationMark = "#";
// The keyword whose reply answers texts that match no rule.
inline constexpr std::string_view kUnknownCommandKeyword = "未知命令";
// The line break between a reply's lines (the continuation keys' values joined).
inline constexpr std::string_view kReplyLineBreak = "\r\n";
// At most this many bytes of a reply come back from a read.
inline constexpr std::size_t kMaxReplyBytes = 10239;

// How a rule's keyword matches a message, and the names the file gives each mode.
inline constexpr std::string_view kMatchModeKey = "匹配方式";
inline constexpr std::string_view kIgnoreCaseKey = "忽略大小写";
inline constexpr std::string_view kRandomReplyKey = "随机回复";
inline constexpr std::string_view kYesValue = "是";
inline constexpr std::string_view kNoValue = "否";

enum class MatchMode {
  kExact,       // "完全": the whole message is the keyword (also without the key)
  kContains,    // "包含": the message holds the keyword
  kStartsWith,  // "开头": the message begins with the keyword
  kPattern,     // "正则": the keyword is a regular expression found in the message
};

inline constexpr MatchMode kAllMatchModes[] = {MatchMode::kExact, MatchMode::kContains,
                                               MatchMode::kStartsWith, MatchMode::kPattern};

struct RuleOptions {
  MatchMode mode = MatchMode::kExact;
  bool ignore_case = false;  // ASCII letters match in either case
  bool random = false;       // each line of the reply is one alternative
  bool operator==(const RuleOptions&) const = default;
};

// The mode's name as the file stores it (local text).
std::string_view match_mode_name(MatchMode mode);
// The mode a stored name stands for; nullopt for a name that is none of the four.
std::optional<MatchMode> match_mode_from_name(std::string_view name);

// A key name of ours in the rule text's charset.
std::string rule_key(std::string_view local_key, RuleEncoding encoding);

// Decimal digits only, at most `limit`; nullopt otherwise.
std::optional<unsigned long> decimal(std::string_view digits, unsigned long limit);

// The number of a continuation key ("回复内容#" and decimal digits), given the reply key in
// the same charset.
std::optional<unsigned long> continuation_number(std::string_view key, std::string_view reply_key);
std::string continuation_key(std::string_view reply_key, std::size_t number);

// The reply the entries hold, as UTF-8: the first "回复内容" entry, followed by its
// continuation lines #2, #3, ... up to the first number missing, joined with CR LF and cut to
// kMaxReplyBytes. "" when there is no "回复内容".
std::string reply_from_entries(const std::vector<ProfileEntry>& entries, RuleEncoding encoding);

// The options the entries hold. A mode name that is none of the four leaves the rule exact,
// as a reader that knows no modes sees it; a yes/no key counts as yes only for "是".
RuleOptions options_from_entries(const std::vector<ProfileEntry>& entries, RuleEncoding encoding);

}  // namespace tarnwick

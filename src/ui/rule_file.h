#pragma once
// The reply rules in word.ini: one profile section per keyword, its reply under the key
// "回复内容". Nothing is cached; every call opens the file afresh. Texts are local text.
//
// A reply of several lines keeps its first line as the value of "回复内容", so any profile
// reader still finds it, and stores each further line under "回复内容#2", "回复内容#3", ...
// of the same section, in double quotes where the reader would otherwise drop its outer
// blanks or quotes. Reading joins them with CR LF.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The reply key, and the prefix of its continuation keys ("回复内容#2", ...).
inline constexpr std::string_view kReplyKey = "回复内容";
inline constexpr std::string_view kReplyContinuationMark = "#";
// The keyword whose reply answers texts that match no rule.
inline constexpr std::string_view kUnknownCommandKeyword = "未知命令";
// At most this many bytes of a reply come back from a read.
inline constexpr std::size_t kMaxReplyBytes = 10239;

// `home` + "/word.ini" (`home` is TARNWICK_HOME or the executable's folder).
std::string rule_file_path(const std::string& home);

// The whole file cut at its first NUL byte; "" when it is missing or cannot be read.
std::string read_rule_text(const std::string& path);

// The bracketed names of the lines of `text` (lines end at CR LF), in file order: for each
// line holding "[", the text between its first "[" and the first "]" after it ("" when none
// follows). Character-wise: a byte inside a double-byte character never matches.
std::vector<std::string> list_keywords(const std::string& text);

// The reply of `keyword` read from the file: "" when the keyword (leading bytes of 32 or less
// skipped) or the path is empty, or when the file, the section or the key is missing.
std::string read_reply(const std::string& path, const std::string& keyword);
// The same, from a rule text already read (one snapshot per poll cycle).
std::string read_reply_from_text(std::string_view text, const std::string& keyword);

// True when `text` has a section whose name, as the profile reader sees it (trimmed), is
// exactly `keyword` (case-sensitive).
bool has_rule_section(std::string_view text, std::string_view keyword);

// The message to show when `keyword` cannot be stored as a section name (empty, a line break,
// a "]", blanks at either end the reader would drop, a NUL byte), or "" when it is fine.
std::string rule_keyword_problem(std::string_view keyword);

// Stores the rule: an existing section of that name (ASCII case ignored) gets the new reply
// in place, otherwise the rule is appended. The file is replaced atomically (temporary file
// in the same folder, flushed, renamed). Returns false, leaving the file as it was, when the
// keyword has a problem, the reply holds a NUL byte, or the file or its folder is not
// writable (read-only by mode bits counts, also for root).
bool write_rule(const std::string& path, const std::string& keyword, const std::string& reply);

}  // namespace tarnwick

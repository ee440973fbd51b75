#pragma once
// The reply rules in word.ini: one profile section per keyword, its reply under the key
// "回复内容". Nothing is cached; every call opens the file afresh. Keywords and replies are
// UTF-8 whatever the file's encoding (see rule_text.h); a write keeps the encoding.
//
// A read picks the section spelled exactly as the keyword, or failing that the first whose
// name matches with ASCII case ignored. Writes and deletes take only the section spelled
// exactly so, the one the bot answers from: with "[A]" in the file, a rule for "a" is a new
// section "[a]".
//
// A reply of several lines keeps its first line as the value of "回复内容", so any profile
// reader still finds it, and stores each further line under "回复内容#2", "回复内容#3", ...
// of the same section, in double quotes where the reader would otherwise drop its outer
// blanks or quotes. Reading joins them with CR LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/file_replace.h"
#include "rules/rule_entries.h"
#include "rules/rule_text.h"

namespace tarnwick {

// The window's status note when there is no rule file: no message would get a reply.
inline constexpr char kNoRuleFileNote[] =
    "没有规则文件word.ini，收到的消息不会有回复；请在“配置关键词和回复内容”中添加规则..";

// `home` + "/word.ini" (`home` is TARNWICK_HOME or the executable's folder).
std::string rule_file_path(const std::string& home);

// The whole file, decoded (a NUL byte is part of it). The file is opened without blocking,
// so a FIFO or device of that name never holds the caller: anything but a regular file is
// left unread (state kNotRegular). A missing file is an empty GBK text.
RuleText read_rule_text(const std::string& path);

// What identifies one version of the file: another inode (a replacing write), size or
// modification time is another version.
struct RuleFileStamp {
  RuleFileState state = RuleFileState::kMissing;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified_seconds = 0;
  long modified_nanoseconds = 0;
  bool operator==(const RuleFileStamp&) const = default;
};

// The stamp of the file at `path` as it is now.
RuleFileStamp rule_file_stamp(const std::string& path);
// read_rule_text, and the stamp of the version it read.
RuleText read_rule_text(const std::string& path, RuleFileStamp& stamp);

// The names of the sections, as UTF-8, in file order.
std::vector<std::string> list_keywords(const RuleText& rules);

// The reply of `keyword` read from the file: "" when the keyword (leading bytes of 32 or less
// skipped) or the path is empty, or when the file, the section or the key is missing.
std::string read_reply(const std::string& path, const std::string& keyword);
// The same, from a rule text already read (one snapshot per poll cycle).
std::string read_reply_from_text(const RuleText& rules, const std::string& keyword);

// The match keys of the section the keyword picks; nullopt when there is none.
std::optional<RuleOptions> read_rule_options(const RuleText& rules, const std::string& keyword);

// True when `rules` has a section whose name, as the profile reader sees it (trimmed), is
// exactly `keyword` (case-sensitive).
bool has_rule_section(const RuleText& rules, std::string_view keyword);

// The message to show when `keyword` cannot be stored as a section name (empty, a line break,
// blanks at either end the reader would drop, a NUL byte), or "" when it is fine.
std::string rule_keyword_problem(std::string_view keyword);

// Stores the rule: the section the keyword picks gets the new reply in place, otherwise the
// rule is appended. A line break in the reply is CR LF, LF or CR alone. The file is replaced
// atomically (temporary file in the same folder, flushed, renamed), in its own encoding.
// Returns false, leaving the file as it was, when the keyword has a problem, the reply holds a
// NUL byte, the file cannot be read, is no regular file, or it or its folder is not writable
// (read-only by mode bits counts, also for root).
// The match keys a write sets besides the reply; a key not given stays as the file has it
// (a replaced rule keeps its mode).
struct RuleKeys {
  std::optional<MatchMode> mode;
  std::optional<bool> ignore_case;
  std::optional<bool> random;
};

bool write_rule(const std::string& path, const std::string& keyword, const std::string& reply,
                const RuleKeys& keys = {});

// Sets the match keys of the rule spelled exactly as `keyword`, its reply untouched, atomically
// like write_rule. kNotFound when the file has no such rule, kFailed as write_rule fails.
enum class RuleKeysChange { kChanged, kNotFound, kFailed };
RuleKeysChange set_rule_keys(const std::string& path, const std::string& keyword,
                             const RuleKeys& keys);

enum class RuleDeletion { kDeleted, kNotFound, kFailed };

// Removes the section the keyword picks with all its lines (the reply and its continuation
// lines), atomically like write_rule; every other byte stays. kFailed as write_rule fails.
RuleDeletion delete_rule(const std::string& path, const std::string& keyword);

// Whether a rule of `keyword` and `reply` can be written to the file as it is.
enum class RuleFit {
  kFits,             // in the file's encoding (or there is no file yet, or write_rule will fail)
  kNeedsUtf8,        // a GBK file lacks a character of it; converted to UTF-8 it would fit
  kNotConvertible,   // as kNeedsUtf8, but the file holds bytes that are no GBK character
  kUnknownEncoding,  // the file's encoding cannot be told: nothing is written to it
};
RuleFit rule_fit(const std::string& path, std::string_view keyword, std::string_view reply);

// Rewrites a GBK file as UTF-8 with a byte-order mark, every rule, comment and line kept,
// atomically like write_rule. False, leaving the file as it was, when it is no GBK file, holds
// bytes that are no GBK character, or cannot be written.
bool convert_rule_file_to_utf8(const std::string& path);

}  // namespace tarnwick

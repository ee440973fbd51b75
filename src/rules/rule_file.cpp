/*
 * Reads, checks and rewrites the rule file word.ini. Reads go through read_file_bytes and
 * decode_rule_bytes into a RuleText, whose encoding picks the charset for keys and section names;
 * lookups prefer the exactly spelled section. Every write first builds a WriteTarget from the file
 * as it is now. It refuses when the file or its folder may not be written or the encoding is
 * unknown. It then edits the decoded text with the profile functions in exact-only mode and hands
 * the result to replace_file with the old file's stat.
 */
#include "rules/rule_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "rules/file_replace.h"
#include "rules/profile_file.h"
#include "rules/unique_fd.h"
#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

// Drops the space and every control byte below it, not only the profile blanks.
std::string_view skip_leading_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

std::string reply_key_for(RuleEncoding encoding) {
  return rule_key(kReplyKey, encoding);
}

bool is_gbk_continuation_key(std::string_view key) {
  // Converted once on first use. A drop_key must be a plain function pointer, so the key it tests
  // against cannot be captured and lives in a static instead.
  static const std::string gbk_key = reply_key_for(RuleEncoding::kGbk);
  return continuation_number(key, gbk_key).has_value();
}
bool is_utf8_continuation_key(std::string_view key) {
  // UTF-8 text stores the key in its local bytes, so no conversion is needed.
  return continuation_number(key, kReplyKey).has_value();
}

// A line break is CR LF, LF alone or CR alone.
std::vector<std::string_view> split_reply_lines(std::string_view reply) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(reply.substr(start));
      return lines;
    }
    lines.push_back(reply.substr(start, end - start));
    // 'a\r\nb' gives 'a' and 'b', and 'a\r\rb' gives 'a', '' and 'b'. A trailing break leaves an
    // empty last line, and an empty reply gives one empty line, so the result is never empty.
    start = end + (reply.substr(end, 2) == kReplyLineBreak ? 2 : 1);
  }
}

ProfileFormat format_of(const RuleText& rules) {
  // The second member set is prefer_exact: reads take the exactly spelled section and fall back to
  // a case-blind match.
  return ProfileFormat{rule_charset(rules.encoding), true};
}

// Edits and deletes take the section spelled exactly as the keyword, the one the bot answers
// from; a section of another spelling is another rule.
ProfileFormat edit_format_of(const RuleText& rules) {
  ProfileFormat format{rule_charset(rules.encoding)};
  format.exact_only = true;
  return format;
}

// The file's bytes. Opening without blocking keeps a FIFO from holding the reader until a
// writer comes; fstat then tells a regular file from everything else.
RuleFileState read_file_bytes(const std::string& path, std::string& out, struct stat* info) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return errno == ENOENT ? RuleFileState::kMissing : RuleFileState::kUnreadable;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return RuleFileState::kUnreadable;
  if (!S_ISREG(st.st_mode)) return RuleFileState::kNotRegular;
  std::string bytes;
  // st_size only sizes the buffer; the loop reads until end of file, so a file that changes size
  // meanwhile is read as it then is.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is retried. Any other error fails the whole read, and out
      // and info are left untouched.
      if (errno == EINTR) continue;
      return RuleFileState::kUnreadable;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  out = std::move(bytes);
  if (info != nullptr) *info = st;
  return RuleFileState::kRead;
}

RuleFileStamp stamp_of(const struct stat& info) {
  // Device, inode, size and modification time with nanoseconds. A file replaced by rename gets a
  // new inode, so its stamp differs even when size and time match.
  return RuleFileStamp{RuleFileState::kRead,
                       static_cast<unsigned long long>(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino),
                       static_cast<long long>(info.st_size),
                       static_cast<long long>(info.st_mtim.tv_sec),
                       static_cast<long>(info.st_mtim.tv_nsec)};
}

bool writable_by_mode(const struct stat& st) {
  // True when any of the owner, group or other write bits is set.
  return (st.st_mode & 0222) != 0;
}

// The file a write replaces, read as it is now; nullopt when a write must not go ahead.
struct WriteTarget {
  std::string path;  // a link's target
  RuleText rules;
  bool exists = false;
  struct stat info {};
};

std::optional<WriteTarget> open_write_target(const std::string& path) {
  if (path.empty()) return std::nullopt;
  WriteTarget target;
  // A link to the rule file is followed: its target gets the new text.
  target.path = path;
  // When realpath fails, as for a missing file, the path is used as given.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target.path = real;
    std::free(real);
  }
  std::string bytes;
  const RuleFileState state = read_file_bytes(target.path, bytes, &target.info);
  if (state == RuleFileState::kRead) {
    // Replacing by rename would ignore the file's own permission, so ask it first; the mode
    // bits count too, since root passes every access check.
    if (!writable_by_mode(target.info) || ::access(target.path.c_str(), W_OK) != 0) {
      return std::nullopt;
    }
    target.rules = decode_rule_bytes(bytes);
    // Bytes of an encoding we cannot tell would be mixed with ours: leave them alone.
    if (target.rules.encoding == RuleEncoding::kUnknown) return std::nullopt;
    target.exists = true;
  } else if (state != RuleFileState::kMissing) {
    return std::nullopt;
  }
  struct stat folder {};
  // The new file is made beside the old one and renamed over it, so the folder must be a writable
  // directory whether or not the file exists.
  const std::string folder_path = folder_of(target.path);
  if (::stat(folder_path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      !writable_by_mode(folder) || ::access(folder_path.c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return target;
}

// Sets the keys that `keys` gives in the section. A key that says "no" or "exact", which is
// what its absence means, is only written over one already there.
std::string apply_rule_keys(std::string text, const std::string& section, const RuleKeys& keys,
                            RuleEncoding encoding, const ProfileFormat& format) {
  // plain marks the value that absence already means, and it is written only when profile_read
  // finds the key. So ignore_case false leaves a section without the key untouched but turns an
  // existing yes into no.
  auto set = [&](std::string_view local_key, std::string_view local_value, bool plain) {
    const std::string key = rule_key(local_key, encoding);
    if (plain && !profile_read(text, section, key, format)) return;
    ProfileEdit edit;
    edit.section = section;
    edit.key = key;
    edit.value = rule_key(local_value, encoding);
    text = profile_apply(text, edit, format);
  };
  // Each key goes through its own profile_apply, which re-parses the text the previous step
  // returned.
  if (keys.mode) set(kMatchModeKey, match_mode_name(*keys.mode), *keys.mode == MatchMode::kExact);
  if (keys.ignore_case) {
    set(kIgnoreCaseKey, *keys.ignore_case ? kYesValue : kNoValue, !*keys.ignore_case);
  }
  if (keys.random) set(kRandomReplyKey, *keys.random ? kYesValue : kNoValue, !*keys.random);
  return text;
}

bool store(const WriteTarget& target, std::string text) {
  // The copy keeps the encoding read from the file, so the new text is written back in it.
  RuleText rules = target.rules;
  rules.text = std::move(text);
  // Without an existing file there is no old mode or owner to keep, so null is passed.
  return replace_file(target.path, encode_rule_bytes(rules),
                      target.exists ? &target.info : nullptr);
}

}  // namespace

std::string rule_file_path(const std::string& home) {
  if (home.empty()) return "word.ini";
  // '/home/a' and '/home/a/' both give '/home/a/word.ini'; an empty home gives a path relative to
  // the working directory.
  return home + (home.back() == '/' ? "" : "/") + "word.ini";
}

RuleText read_rule_text(const std::string& path) {
  RuleFileStamp stamp;
  return read_rule_text(path, stamp);
}

RuleText read_rule_text(const std::string& path, RuleFileStamp& stamp) {
  std::string bytes;
  struct stat info {};
  const RuleFileState state =
      path.empty() ? RuleFileState::kMissing : read_file_bytes(path, bytes, &info);
  // Only a file that was read gets a full stamp; other states carry only the state.
  stamp = state == RuleFileState::kRead ? stamp_of(info) : RuleFileStamp{state};
  if (state != RuleFileState::kRead) {
    RuleText rules;
    rules.state = state;
    return rules;
  }
  return decode_rule_bytes(bytes);
}

RuleFileStamp rule_file_stamp(const std::string& path) {
  struct stat info {};
  if (path.empty()) return RuleFileStamp{RuleFileState::kMissing};
  // stat follows links, as the open in read_file_bytes does, so the stamp describes the same file
  // a read would.
  if (::stat(path.c_str(), &info) != 0) {
    return RuleFileStamp{errno == ENOENT ? RuleFileState::kMissing : RuleFileState::kUnreadable};
  }
  if (!S_ISREG(info.st_mode)) return RuleFileStamp{RuleFileState::kNotRegular};
  return stamp_of(info);
}

std::vector<std::string> list_keywords(const RuleText& rules) {
  std::vector<std::string> keywords;
  // An unknown encoding gives no keywords, since the names could not be converted back.
  if (rules.encoding == RuleEncoding::kUnknown) return keywords;
  for (const std::string& name : profile_section_names(rules.text, format_of(rules))) {
    keywords.push_back(from_rule_charset(name, rules.encoding));
  }
  return keywords;
}

std::string read_reply_from_text(const RuleText& rules, const std::string& keyword) {
  // Only leading blank and control bytes are skipped; trailing ones are left to the profile
  // reader's trim.
  std::string_view name = skip_leading_controls(keyword);
  if (name.empty()) return std::string();
  auto section = to_rule_charset(name, rules.encoding);
  if (!section) return std::string();
  auto entries = profile_section(rules.text, *section, format_of(rules));
  if (!entries) return std::string();
  return reply_from_entries(*entries, rules.encoding);
}

std::optional<RuleOptions> read_rule_options(const RuleText& rules, const std::string& keyword) {
  auto section = to_rule_charset(keyword, rules.encoding);
  // Unlike read_reply_from_text, this does not strip leading control bytes from the keyword.
  if (!section || keyword.empty()) return std::nullopt;
  auto entries = profile_section(rules.text, *section, format_of(rules));
  if (!entries) return std::nullopt;
  return options_from_entries(*entries, rules.encoding);
}

std::string read_reply(const std::string& path, const std::string& keyword) {
  // A path or keyword that is empty after skipping leading blank and control bytes gives no reply,
  // without opening the file.
  if (skip_leading_controls(path).empty() || skip_leading_controls(keyword).empty()) {
    return std::string();
  }
  return read_reply_from_text(read_rule_text(path), keyword);
}

bool has_rule_section(const RuleText& rules, std::string_view keyword) {
  auto name = to_rule_charset(keyword, rules.encoding);
  if (!name) return false;
  for (const std::string& section : profile_section_names(rules.text, format_of(rules))) {
    // Names compare byte for byte, so unlike the reads this finds only a section spelled exactly
    // as the converted keyword.
    if (section == *name) return true;
  }
  return false;
}

std::string rule_keyword_problem(std::string_view keyword) {
  // An empty result means the keyword is acceptable; otherwise the result is the message of the
  // first check that fails, in this order.
  if (keyword.empty()) return "请输入关键词!";
  if (keyword.find('\0') != std::string_view::npos) return "关键词不能包含空字符!";
  if (keyword.find_first_of("\r\n") != std::string_view::npos) return "关键词不能包含换行!";
  if (static_cast<unsigned char>(keyword.front()) <= 32 ||
      static_cast<unsigned char>(keyword.back()) <= 32) {
    return "关键词首尾不能有空格!";
  }
  return std::string();
}

bool write_rule(const std::string& path, const std::string& keyword, const std::string& reply,
                const RuleKeys& keys) {
  // A NUL in the reply is refused as well.
  if (!rule_keyword_problem(keyword).empty() || reply.find('\0') != std::string::npos) {
    return false;
  }
  auto target = open_write_target(path);
  if (!target) return false;
  const RuleEncoding encoding = target->rules.encoding;
  auto section = to_rule_charset(keyword, encoding);
  if (!section) return false;
  const std::string reply_key = reply_key_for(encoding);

  std::vector<std::string_view> lines = split_reply_lines(reply);
  ProfileEdit edit;
  edit.section = *section;
  edit.key = reply_key;
  // lines always has at least one element, so front is valid even for an empty reply. The first
  // line is stored as it is, without quoting.
  auto first = to_rule_charset(lines.front(), encoding);
  if (!first) return false;
  edit.value = *first;
  // The first line stays a plain value that any profile reader shares; the further lines
  // are ours, so they are stored in a form that reads back exactly.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = to_rule_charset(lines[i], encoding);
    if (!line) return false;
    // Continuation numbers start at 2: 'a\nb\nc' becomes the reply key with a, then #2 with b and
    // #3 with c.
    edit.extra.emplace_back(continuation_key(reply_key, i + 1), profile_stored_value(*line));
  }
  // Every continuation key already in the section is removed, so a shorter reply leaves no stale
  // lines from a longer one. The new continuation lines are then written right after the reply
  // key.
  edit.drop_key =
      encoding == RuleEncoding::kGbk ? &is_gbk_continuation_key : &is_utf8_continuation_key;
  // Exact-only, so an edit never lands in a section that only matches with case ignored; a new
  // section is appended instead.
  const ProfileFormat format = edit_format_of(target->rules);
  std::string text = profile_apply(target->rules.text, edit, format);
  text = apply_rule_keys(std::move(text), *section, keys, encoding, format);
  return store(*target, std::move(text));
}

RuleKeysChange set_rule_keys(const std::string& path, const std::string& keyword,
                             const RuleKeys& keys) {
  auto target = open_write_target(path);
  if (!target) return RuleKeysChange::kFailed;
  const RuleEncoding encoding = target->rules.encoding;
  auto section = to_rule_charset(keyword, encoding);
  const ProfileFormat format = edit_format_of(target->rules);
  // An empty keyword, one the file's charset cannot hold, or one with no exactly spelled section
  // is reported as not found.
  if (!section || keyword.empty() || !profile_section(target->rules.text, *section, format)) {
    return RuleKeysChange::kNotFound;
  }
  std::string text = apply_rule_keys(target->rules.text, *section, keys, encoding, format);
  return store(*target, std::move(text)) ? RuleKeysChange::kChanged : RuleKeysChange::kFailed;
}

RuleDeletion delete_rule(const std::string& path, const std::string& keyword) {
  auto target = open_write_target(path);
  if (!target) return RuleDeletion::kFailed;
  auto section = to_rule_charset(keyword, target->rules.encoding);
  if (!section || keyword.empty()) return RuleDeletion::kNotFound;
  // Only the section spelled exactly as the keyword is removed, with every line up to the next
  // section.
  auto text = profile_remove_section(target->rules.text, *section, edit_format_of(target->rules));
  if (!text) return RuleDeletion::kNotFound;
  return store(*target, std::move(*text)) ? RuleDeletion::kDeleted : RuleDeletion::kFailed;
}

RuleFit rule_fit(const std::string& path, std::string_view keyword, std::string_view reply) {
  const RuleText rules = read_rule_text(path);
  // A missing or unreadable file is left for write_rule to create or refuse.
  if (rules.state != RuleFileState::kRead) return RuleFit::kFits;  // write_rule tells
  if (rules.encoding == RuleEncoding::kUnknown) return RuleFit::kUnknownEncoding;
  if (to_rule_charset(keyword, rules.encoding) && to_rule_charset(reply, rules.encoding)) {
    return RuleFit::kFits;
  }
  // The text's charset cannot hold the keyword or the reply. Whether the whole file converts to
  // UTF-8 decides between offering that and refusing.
  return rule_text_as_utf8(rules) ? RuleFit::kNeedsUtf8 : RuleFit::kNotConvertible;
}

bool convert_rule_file_to_utf8(const std::string& path) {
  auto target = open_write_target(path);
  // Only an existing, writable file of known encoding is converted; a missing one gives false.
  if (!target || !target->exists) return false;
  std::optional<RuleText> converted = rule_text_as_utf8(target->rules);
  if (!converted) return false;
  return replace_file(target->path, encode_rule_bytes(*converted), &target->info);
}

}  // namespace tarnwick

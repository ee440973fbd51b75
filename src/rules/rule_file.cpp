#include "rules/rule_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include "text/local_chars.h"
#include "rules/profile_file.h"
#include "rules/unique_fd.h"

namespace tarnwick {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTempMark = ".tmp";

std::string_view skip_leading_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

// Decimal digits only, without overflow; nullopt otherwise.
std::optional<unsigned long> decimal(std::string_view digits, unsigned long limit) {
  if (digits.empty()) return std::nullopt;
  unsigned long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || number > limit / 10) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

// "回复内容#" followed by decimal digits, in the rule text's charset.
std::optional<unsigned long> continuation_number(std::string_view key, std::string_view reply_key) {
  if (!key.starts_with(reply_key)) return std::nullopt;
  key.remove_prefix(reply_key.size());
  if (!key.starts_with(kReplyContinuationMark)) return std::nullopt;
  return decimal(key.substr(kReplyContinuationMark.size()), 1000000000);
}

// The reply key in the charset of the rule text (the same bytes in both UTF-8 encodings).
std::string reply_key_for(RuleEncoding encoding) {
  return local_to_rule_charset(kReplyKey, encoding).value_or(std::string(kReplyKey));
}

bool is_local_continuation_key(std::string_view key) {
  return continuation_number(key, kReplyKey).has_value();
}
bool is_utf8_continuation_key(std::string_view key) {
  static const std::string utf8_key = reply_key_for(RuleEncoding::kUtf8);
  return continuation_number(key, utf8_key).has_value();
}

std::string continuation_key(std::string_view reply_key, std::size_t number) {
  std::string key(reply_key);
  key += kReplyContinuationMark;
  key += std::to_string(number);
  return key;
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
    start = end + (reply.substr(end, 2) == kCrLf ? 2 : 1);
  }
}

// At most `limit` bytes, without a double-byte character cut in half.
std::string cut_reply(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < limit) {
    std::size_t length = local_chars::char_length(text, end);
    if (end + length > limit) break;
    end += length;
  }
  text.resize(end);
  return text;
}

ProfileFormat format_of(const RuleText& rules) {
  return ProfileFormat{rule_charset(rules.encoding), true};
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
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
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

bool writable_by_mode(const struct stat& st) {
  return (st.st_mode & 0222) != 0;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The writer's pid when `name` is one of our temporary files for `file_name`
// (file_name + ".tmp" + pid + "." + counter).
std::optional<pid_t> temp_writer(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return std::nullopt;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTempMark)) return std::nullopt;
  name.remove_prefix(kTempMark.size());
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto pid = decimal(name.substr(0, dot), INT_MAX);
  if (!pid || *pid == 0 || !decimal(name.substr(dot + 1), ULONG_MAX)) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// A write that was killed leaves its temporary file behind. Ours only (our naming, a regular
// file), and only stale ones: the writer is gone, or it has been there for a minute (the pid
// may have been reused), so that a write in progress elsewhere keeps its file.
void remove_stale_temp_files(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string file_name = name_of(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    auto writer = temp_writer(entry->d_name, file_name);
    if (!writer) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    const bool writer_gone = *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH;
    const bool old = now - st.st_mtime >= kStaleTempSeconds;
    if (writer_gone || old) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Replaces the file at `path` by `bytes`: a temporary file beside it, flushed to disk, then
// renamed over it, so a reader sees the old file or the new one, never part of one.
bool replace_file(const std::string& path, std::string_view bytes, const struct stat* old) {
  static std::atomic<unsigned> counter{0};
  remove_stale_temp_files(path);
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = path + std::string(kTempMark) + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old != nullptr) {
    ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
    // Keep the owner when allowed (root editing a user's file); failing that is no error.
    if (ok && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
    }
  }
  ok = ok && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.reset() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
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
    target.exists = true;
  } else if (state != RuleFileState::kMissing) {
    return std::nullopt;
  }
  struct stat folder {};
  const std::string folder_path = folder_of(target.path);
  if (::stat(folder_path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      !writable_by_mode(folder) || ::access(folder_path.c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return target;
}

bool store(const WriteTarget& target, std::string text) {
  RuleText rules = target.rules;
  rules.text = std::move(text);
  return replace_file(target.path, encode_rule_bytes(rules),
                      target.exists ? &target.info : nullptr);
}

}  // namespace

std::string rule_file_path(const std::string& home) {
  if (home.empty()) return "word.ini";
  return home + (home.back() == '/' ? "" : "/") + "word.ini";
}

RuleText read_rule_text(const std::string& path) {
  std::string bytes;
  const RuleFileState state =
      path.empty() ? RuleFileState::kMissing : read_file_bytes(path, bytes, nullptr);
  if (state != RuleFileState::kRead) {
    RuleText rules;
    rules.state = state;
    return rules;
  }
  return decode_rule_bytes(bytes);
}

std::vector<std::string> list_keywords(const RuleText& rules) {
  std::vector<std::string> keywords;
  for (const std::string& name : profile_section_names(rules.text, format_of(rules))) {
    keywords.push_back(rule_charset_to_local(name, rules.encoding));
  }
  return keywords;
}

std::string read_reply_from_text(const RuleText& rules, const std::string& keyword) {
  std::string_view name = skip_leading_controls(keyword);
  if (name.empty()) return std::string();
  auto section = local_to_rule_charset(name, rules.encoding);
  if (!section) return std::string();
  auto entries = profile_section(rules.text, *section, format_of(rules));
  if (!entries) return std::string();
  const std::string reply_key = reply_key_for(rules.encoding);
  const std::string* first = nullptr;
  std::map<unsigned long, const std::string*> further;
  for (const ProfileEntry& entry : *entries) {
    if (first == nullptr && entry.key == reply_key) {
      first = &entry.value;
    } else if (auto number = continuation_number(entry.key, reply_key)) {
      further.emplace(*number, &entry.value);  // the first of a number wins
    }
  }
  if (first == nullptr) return std::string();
  std::string reply = rule_charset_to_local(*first, rules.encoding);
  for (unsigned long number = 2;; ++number) {
    auto it = further.find(number);
    if (it == further.end() || reply.size() > kMaxReplyBytes) break;
    reply += kCrLf;
    reply += rule_charset_to_local(*it->second, rules.encoding);
  }
  return cut_reply(std::move(reply), kMaxReplyBytes);
}

std::string read_reply(const std::string& path, const std::string& keyword) {
  if (skip_leading_controls(path).empty() || skip_leading_controls(keyword).empty()) {
    return std::string();
  }
  return read_reply_from_text(read_rule_text(path), keyword);
}

bool has_rule_section(const RuleText& rules, std::string_view keyword) {
  auto name = local_to_rule_charset(keyword, rules.encoding);
  if (!name) return false;
  for (const std::string& section : profile_section_names(rules.text, format_of(rules))) {
    if (section == *name) return true;
  }
  return false;
}

std::string rule_keyword_problem(std::string_view keyword) {
  if (keyword.empty()) return "请输入关键词!";
  if (keyword.find('\0') != std::string_view::npos) return "关键词不能包含空字符!";
  if (keyword.find_first_of("\r\n") != std::string_view::npos) return "关键词不能包含换行!";
  if (static_cast<unsigned char>(keyword.front()) <= 32 ||
      static_cast<unsigned char>(keyword.back()) <= 32) {
    return "关键词首尾不能有空格!";
  }
  return std::string();
}

bool write_rule(const std::string& path, const std::string& keyword, const std::string& reply) {
  if (!rule_keyword_problem(keyword).empty() || reply.find('\0') != std::string::npos) {
    return false;
  }
  auto target = open_write_target(path);
  if (!target) return false;
  const RuleEncoding encoding = target->rules.encoding;
  auto section = local_to_rule_charset(keyword, encoding);
  if (!section) return false;
  const std::string reply_key = reply_key_for(encoding);

  std::vector<std::string_view> lines = split_reply_lines(reply);
  ProfileEdit edit;
  edit.section = *section;
  edit.key = reply_key;
  auto first = local_to_rule_charset(lines.front(), encoding);
  if (!first) return false;
  edit.value = *first;
  // The first line stays a plain value that any profile reader shares; the further lines
  // are ours, so they are stored in a form that reads back exactly.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = local_to_rule_charset(lines[i], encoding);
    if (!line) return false;
    edit.extra.emplace_back(continuation_key(reply_key, i + 1), profile_stored_value(*line));
  }
  edit.drop_key =
      encoding == RuleEncoding::kLocal ? &is_local_continuation_key : &is_utf8_continuation_key;
  return store(*target, profile_apply(target->rules.text, edit, format_of(target->rules)));
}

RuleDeletion delete_rule(const std::string& path, const std::string& keyword) {
  auto target = open_write_target(path);
  if (!target) return RuleDeletion::kFailed;
  auto section = local_to_rule_charset(keyword, target->rules.encoding);
  if (!section || keyword.empty()) return RuleDeletion::kNotFound;
  auto text = profile_remove_section(target->rules.text, *section, format_of(target->rules));
  if (!text) return RuleDeletion::kNotFound;
  return store(*target, std::move(*text)) ? RuleDeletion::kDeleted : RuleDeletion::kFailed;
}

}  // namespace tarnwick

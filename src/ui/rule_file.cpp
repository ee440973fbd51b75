/*
 * Keeps keyword rules in a text file of bracketed sections, where a section's reply is one key
 * with its first line and numbered continuation keys with the rest. Reading takes the whole file
 * up to its first NUL, finds the keyword's section through profile_section, and joins the first
 * line with continuations 2, 3 and so on by CR LF, capped at kMaxReplyBytes without splitting a
 * double-byte character. Writing checks the keyword and the permissions of the file and its
 * folder, builds a ProfileEdit that profile_apply applies to the old text, and replaces the file
 * through a temporary file and a rename.
 */
#include "ui/rule_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "ui/local_chars.h"
#include "ui/profile_file.h"
#include "ui/unique_fd.h"

namespace tarnwick {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string_view skip_leading_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

// "回复内容#" followed by decimal digits.
std::optional<unsigned long> continuation_number(std::string_view key) {
  const std::size_t prefix = kReplyKey.size() + kReplyContinuationMark.size();
  // The key needs at least one digit after the mark.
  if (key.size() <= prefix || key.substr(0, kReplyKey.size()) != kReplyKey ||
      key.substr(kReplyKey.size(), kReplyContinuationMark.size()) != kReplyContinuationMark) {
    return std::nullopt;
  }
  unsigned long number = 0;
  for (char c : key.substr(prefix)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before multiplying: at most 100000000 times 10 plus 9 gives 1000000009, inside a
    // 32-bit unsigned long; a longer number makes the key no continuation. Leading zeros pass, so
    // "02" and "2" both give 2.
    if (number > 100000000) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

bool is_continuation_key(std::string_view key) {
  return continuation_number(key).has_value();
}

std::string continuation_key(std::size_t number) {
  std::string key(kReplyKey);
  key += kReplyContinuationMark;
  key += std::to_string(number);
  return key;
}

// A line break is CR LF or LF alone.
std::vector<std::string_view> split_reply_lines(std::string_view reply) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = reply.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(reply.substr(start));
      return lines;
    }
    // A CR counts only just before the LF, and lf > start keeps an empty line from looking back
    // into the one before. Example: "a\r\nb\n" gives "a", "b" and an empty last line; the result
    // always has at least one line.
    std::size_t end = lf > start && reply[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back(reply.substr(start, end - start));
    start = lf + 1;
  }
}

// At most `limit` bytes, without a double-byte character cut in half.
std::string cut_reply(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < limit) {
    // Whole characters are taken while they fit: with limit 5 and three two-byte characters, end
    // stops at 4.
    std::size_t length = local_chars::char_length(text, end);
    if (end + length > limit) break;
    end += length;
  }
  text.resize(end);
  return text;
}

bool read_whole_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file reads as an empty string; only a failed read gives false.
  if (in.bad()) return false;
  out = std::move(buffer).str();
  return true;
}

bool writable_by_mode(const struct stat& st) {
  // Any of the owner, group or other write bits.
  return (st.st_mode & 0222) != 0;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // "word.ini" gives ".", "/word.ini" gives "/", "a/b/word.ini" gives "a/b".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the loop goes on with the rest and retries calls a
    // signal interrupted.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file at `path` by `bytes`: a temporary file beside it, flushed to disk, then
// renamed over it, so a reader sees the old file or the new one, never part of one.
bool replace_file(const std::string& path, std::string_view bytes, const struct stat* old) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  UniqueFd fd;
  // O_EXCL makes each temporary name new: a name already taken moves on to the next counter value,
  // up to 100 times, and any other open error fails at once.
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old != nullptr) {
    // The new file gets the old one's permission bits, set-id and sticky bits included; without an
    // old file it keeps 0666 less the umask.
    ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
    // Keep the owner when allowed (root editing a user's file); failing that is no error.
    if (ok && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
    }
  }
  // The data is on disk before the rename, so the name never points at unwritten bytes.
  ok = ok && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  // reset() is evaluated first, so the descriptor is closed even when ok is already false.
  ok = fd.reset() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder records the rename; its failure no longer fails the write, as the file is
  // already replaced.
  UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

}  // namespace

std::string rule_file_path(const std::string& home) {
  // Without a home the name is relative to the working folder; "/h" and "/h/" both give
  // "/h/word.ini".
  if (home.empty()) return "word.ini";
  return home + (home.back() == '/' ? "" : "/") + "word.ini";
}

std::string read_rule_text(const std::string& path) {
  std::string text;
  if (path.empty() || !read_whole_file(path, text)) return std::string();
  // Everything from the first NUL on is dropped.
  if (std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::vector<std::string> list_keywords(const std::string& text) {
  std::vector<std::string> keywords;
  std::string_view rest = text;
  while (!rest.empty()) {
    // Only CR LF ends a line here; a lone LF stays inside the line.
    std::size_t end = rest.find(kCrLf);
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kCrLf.size());
    // Any line with a "[" gives an entry, not only section headers: "x=[a]" gives "a", and a "["
    // without a later "]" gives an empty keyword.
    std::size_t open = local_chars::find_ascii(line, '[');
    if (open == std::string_view::npos) continue;
    std::string_view after = line.substr(open + 1);
    std::size_t close = local_chars::find_ascii(after, ']');
    keywords.emplace_back(close == std::string_view::npos ? std::string_view()
                                                          : after.substr(0, close));
  }
  return keywords;
}

std::string read_reply_from_text(std::string_view text, const std::string& keyword) {
  std::string_view name = skip_leading_controls(keyword);
  if (name.empty()) return std::string();
  auto entries = profile_section(text, name, kReplyKey);
  if (!entries) return std::string();
  const std::string* first = nullptr;
  std::map<unsigned long, const std::string*> further;
  for (const ProfileEntry& entry : *entries) {
    // Only the first plain reply key counts.
    if (first == nullptr && entry.key == kReplyKey) {
      first = &entry.value;
    } else if (auto number = continuation_number(entry.key)) {
      further.emplace(*number, &entry.value);  // the first of a number wins
    }
  }
  if (first == nullptr) return std::string();
  std::string reply = *first;
  // Joining starts at 2 and stops at the first gap: with keys 2 and 4, only 2 is used, and a key
  // numbered 1 is never read.
  for (unsigned long number = 2;; ++number) {
    auto it = further.find(number);
    if (it == further.end()) break;
    reply += kCrLf;
    reply += *it->second;
    // Stops once over the cap; cut_reply then trims to a character boundary.
    if (reply.size() > kMaxReplyBytes) break;
  }
  return cut_reply(std::move(reply), kMaxReplyBytes);
}

std::string read_reply(const std::string& path, const std::string& keyword) {
  // A path or keyword of nothing but controls and spaces reads no file.
  if (skip_leading_controls(path).empty() || skip_leading_controls(keyword).empty()) {
    return std::string();
  }
  return read_reply_from_text(read_rule_text(path), keyword);
}

bool has_rule_section(std::string_view text, std::string_view keyword) {
  for (const std::string& name : profile_section_names(text)) {
    if (name == keyword) return true;
  }
  return false;
}

std::string rule_keyword_problem(std::string_view keyword) {
  // Returns a message for the user, or an empty string when the keyword can be written.
  if (keyword.empty()) return "请输入关键词!";
  if (keyword.find('\0') != std::string_view::npos) return "关键词不能包含空字符!";
  if (keyword.find('\r') != std::string_view::npos ||
      keyword.find('\n') != std::string_view::npos ||
      local_chars::find_ascii(keyword, ']') != std::string_view::npos) {
    return "关键词不能包含换行或]!";
  }
  // read_reply skips a keyword's leading bytes up to 32, so such bytes are refused at either end.
  if (static_cast<unsigned char>(keyword.front()) <= 32 ||
      static_cast<unsigned char>(keyword.back()) <= 32) {
    return "关键词首尾不能有空格!";
  }
  return std::string();
}

bool write_rule(const std::string& path, const std::string& keyword, const std::string& reply) {
  if (path.empty() || !rule_keyword_problem(keyword).empty() ||
      reply.find('\0') != std::string::npos) {
    return false;
  }
  // A link to the rule file is followed: its target gets the new text.
  std::string target = path;
  // When realpath fails, as for a file not yet there, the path is used as given.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat st {};
  std::string old_text;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    // Replacing by rename would ignore the file's own permission, so ask it first; the mode
    // bits count too, since root passes every access check.
    if (!S_ISREG(st.st_mode) || !writable_by_mode(st) || ::access(target.c_str(), W_OK) != 0 ||
        !read_whole_file(target, old_text)) {
      return false;
    }
  } else if (errno != ENOENT) {
    // Only a missing file may be created; any other stat failure writes nothing.
    return false;
  }
  struct stat folder {};
  const std::string folder_path = folder_of(target);
  // The folder takes the temporary file and the rename, so it is checked like the file.
  if (::stat(folder_path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      !writable_by_mode(folder) || ::access(folder_path.c_str(), W_OK) != 0) {
    return false;
  }

  // split_reply_lines always returns at least one line, so lines.front() is valid.
  std::vector<std::string_view> lines = split_reply_lines(reply);
  ProfileEdit edit;
  edit.section = keyword;
  edit.key = std::string(kReplyKey);
  edit.value = std::string(lines.front());
  // The first line stays a plain value that any profile reader shares; the further lines
  // are ours, so they are stored in a form that reads back exactly.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Line i is stored as continuation i + 1, so the second line is 2, where reading starts.
    edit.extra.emplace_back(continuation_key(i + 1), profile_stored_value(lines[i]));
  }
  // The predicate matches continuation keys of any number, including those of a longer earlier
  // reply.
  edit.drop_key = &is_continuation_key;
  // A new file has no old mode or owner to copy.
  return replace_file(target, profile_apply(old_text, edit), exists ? &st : nullptr);
}

}  // namespace tarnwick

/*
 * Reads and edits profile text by first splitting it into lines that record their byte spans and
 * whether they are blank, a section header or an entry. find_section picks the section for a key,
 * and both profile_section (hence profile_read) and profile_apply use it, so a read and a later
 * edit agree on which of several same-named sections holds the key. profile_apply copies the
 * original bytes of every line it does not touch, so spacing, line endings and unrecognised lines
 * survive. Only the key's line, the dropped lines and the added lines differ.
 */
#include "ui/profile_file.h"

#include <utility>

#include "ui/local_chars.h"

namespace tarnwick {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// name and rest view the parsed text, so a Line is valid only while that text lives.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;   // end of the content (before CR LF or LF)
  std::size_t next = 0;  // start of the next line
  enum Kind { kBlank, kSection, kEntry } kind = kBlank;
  std::string_view name;  // section name or entry key, trimmed
  std::string_view rest;  // entry: the raw text after "=" (empty without "=")
  bool has_equals = false;
};

Line parse_line(std::string_view text, std::size_t begin) {
  Line line;
  line.begin = begin;
  std::size_t lf = text.find('\n', begin);
  line.next = lf == std::string_view::npos ? text.size() : lf + 1;
  line.end = lf == std::string_view::npos ? text.size() : lf;
  if (line.end > begin && text[line.end - 1] == '\r') --line.end;
  std::string_view content = trim_profile_blanks(text.substr(begin, line.end - begin));
  if (content.empty()) return line;
  // A "[" without a closing "]" falls through and becomes an entry named by the whole line. For "[
  // Main ] x", the section name is "Main" and the text after "]" is ignored.
  if (content.front() == '[') {
    std::size_t close = local_chars::find_ascii(content, ']', 1);
    if (close != std::string_view::npos) {
      line.kind = Line::kSection;
      line.name = trim_profile_blanks(content.substr(1, close - 1));
      return line;
    }
  }
  line.kind = Line::kEntry;
  std::size_t equals = local_chars::find_ascii(content, '=');
  if (equals == std::string_view::npos) {
    // A line without "=" still counts as an entry: its whole content is the key, and it reads as
    // "".
    line.name = content;
  } else {
    line.name = trim_profile_blanks(content.substr(0, equals));
    line.rest = content.substr(equals + 1);
    line.has_equals = true;
  }
  return line;
}

std::vector<Line> parse_lines(std::string_view text) {
  std::vector<Line> lines;
  // A last line without LF has next equal to the size, which ends the loop; empty text gives no
  // lines.
  for (std::size_t pos = 0; pos < text.size();) {
    lines.push_back(parse_line(text, pos));
    pos = lines.back().next;
  }
  return lines;
}

bool enclosed_in_quotes(std::string_view value) {
  // Both ends must hold the same quote character, so a lone "\"" or the pair '…" does not count.
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string entry_value(const Line& line) {
  // Blanks are trimmed before the quotes go, and blanks inside the quotes stay: ` " a " ` reads as
  // " a ".
  std::string_view value = trim_profile_blanks(line.rest);
  if (enclosed_in_quotes(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The lines [first, last) of a section's body.
struct SectionRange {
  std::size_t header = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

// The section that reads and writes of `key` use (see profile_section), or nullopt.
std::optional<SectionRange> find_section(const std::vector<Line>& lines, std::string_view section,
                                         std::string_view key) {
  // With "[S] a=1" then "[S] b=2", key b picks the second section and key c the first.
  std::optional<SectionRange> first_named;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::kSection || !local_chars::equal_ascii_case(lines[i].name, section)) {
      continue;
    }
    SectionRange range{i, i + 1, i + 1};
    while (range.last < lines.size() && lines[range.last].kind != Line::kSection) ++range.last;
    for (std::size_t j = range.first; j < range.last; ++j) {
      if (lines[j].kind == Line::kEntry && local_chars::equal_ascii_case(lines[j].name, key)) {
        return range;
      }
    }
    if (!first_named) first_named = range;
  }
  return first_named;
}

std::string entry_line(std::string_view key, std::string_view value) {
  // Key and value are written raw; a value that must survive a read needs profile_stored_value
  // first.
  std::string line(key);
  line += '=';
  line += value;
  line += kLineBreak;
  return line;
}

}  // namespace

bool is_profile_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_profile_blanks(std::string_view text) {
  while (!text.empty() && is_profile_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_profile_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string profile_stored_value(std::string_view value) {
  // For " x" the trimmed size differs, so it is stored as "\" x\"". For "\"a\"" the quotes would
  // be stripped, so it is stored as "\"\"a\"\"", which reads back as "\"a\"".
  if (trim_profile_blanks(value).size() == value.size() && !enclosed_in_quotes(value)) {
    return std::string(value);
  }
  std::string quoted = "\"";
  quoted += value;
  quoted += '"';
  return quoted;
}

std::optional<std::vector<ProfileEntry>> profile_section(std::string_view text,
                                                         std::string_view section,
                                                         std::string_view key) {
  const std::vector<Line> lines = parse_lines(text);
  auto range = find_section(lines, trim_profile_blanks(section), trim_profile_blanks(key));
  if (!range) return std::nullopt;
  std::vector<ProfileEntry> entries;
  for (std::size_t j = range->first; j < range->last; ++j) {
    if (lines[j].kind == Line::kEntry) {
      entries.push_back({std::string(lines[j].name), entry_value(lines[j])});
    }
  }
  return entries;
}

std::optional<std::string> profile_read(std::string_view text, std::string_view section,
                                        std::string_view key) {
  key = trim_profile_blanks(key);
  auto entries = profile_section(text, section, key);
  if (!entries) return std::nullopt;
  for (const ProfileEntry& entry : *entries) {
    if (local_chars::equal_ascii_case(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

std::vector<std::string> profile_section_names(std::string_view text) {
  std::vector<std::string> names;
  for (const Line& line : parse_lines(text)) {
    if (line.kind == Line::kSection) names.emplace_back(line.name);
  }
  return names;
}

std::string profile_apply(std::string_view text, const ProfileEdit& edit) {
  std::string added = entry_line(edit.key, edit.value);
  for (const auto& [key, value] : edit.extra) added += entry_line(key, value);

  const std::vector<Line> lines = parse_lines(text);
  auto range =
      find_section(lines, trim_profile_blanks(edit.section), trim_profile_blanks(edit.key));
  std::string out;
  out.reserve(text.size() + added.size() + edit.section.size() + 8);
  // Empty text gets no leading line break; other text not ending in LF gets CR LF before the new
  // header.
  if (!range) {
    out.append(text);
    if (!out.empty() && out.back() != '\n') out += kLineBreak;
    out += '[';
    out += edit.section;
    out += ']';
    out += kLineBreak;
    out += added;
    return out;
  }

  // Only entries inside the chosen section are dropped; same-named keys in other sections stay.
  auto dropped = [&](std::size_t i) {
    return i >= range->first && i < range->last && lines[i].kind == Line::kEntry &&
           edit.drop_key != nullptr && edit.drop_key(lines[i].name);
  };
  // Where the key's line is: replaced in place, or added after the section's last entry
  // (blank lines before the next section stay where they are).
  std::optional<std::size_t> key_line;
  // Starting at the header puts new lines right under it when the section has no entries. Blank
  // lines are skipped, so added lines go before trailing blanks.
  std::size_t insert_after = range->header;
  for (std::size_t i = range->first; i < range->last; ++i) {
    if (dropped(i) || lines[i].kind != Line::kEntry) continue;
    // Only the first matching key is replaced; later duplicates are kept unless dropped. A dropped
    // key line is never replaced, so its key is added after the last kept entry.
    if (!key_line && local_chars::equal_ascii_case(lines[i].name, trim_profile_blanks(edit.key))) {
      key_line = i;
    }
    insert_after = i;
  }

  auto append_line = [&](std::size_t i) {
    out.append(text.substr(lines[i].begin, lines[i].next - lines[i].begin));
  };
  // Inserted lines start on a line of their own even after a last line without a break.
  auto open_line = [&] {
    if (!out.empty() && out.back() != '\n') out += kLineBreak;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped(i)) continue;
    if (key_line && i == *key_line) {
      const Line& line = lines[i];
      std::string_view content = text.substr(line.begin, line.end - line.begin);
      std::size_t equals = local_chars::find_ascii(content, '=');
      // The untrimmed text up to "=" is kept: "  Name = old" becomes "  Name =new". A key line
      // without "=" gets "=value" appended.
      out.append(equals == std::string_view::npos ? content : content.substr(0, equals));
      out += '=';
      out += edit.value;
      // The line's own CR LF or LF is kept; a last line without one gets none, hence open_line
      // before the extras.
      out.append(text.substr(line.end, line.next - line.end));
      if (!edit.extra.empty()) open_line();
      for (const auto& [key, value] : edit.extra) out += entry_line(key, value);
      continue;
    }
    append_line(i);
    if (!key_line && i == insert_after) {
      open_line();
      out += added;
    }
  }
  return out;
}

}  // namespace tarnwick

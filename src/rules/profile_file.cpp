/*
 * Splits a profile text into lines once per call and answers reads and edits from that list.
 * parse_lines turns the text into Line records that hold offsets into the caller's text and views
 * of trimmed names, so the text must outlive the vector. find_section then picks a section's
 * header and body range by the format's rules. Reads copy names and values out of those views.
 * profile_apply and profile_remove_section rebuild the text by copying untouched lines byte for
 * byte, so line breaks and spacing outside the edit are kept.
 */
#include "rules/profile_file.h"

#include "rules/gbk_chars.h"
#include "text/text_blanks.h"

namespace tarnwick {

namespace {

// One physical line: offsets into the text plus its kind. [begin, next) covers the line with its
// break, so copying that span for every line rebuilds the text exactly.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;   // end of the content (before its line break)
  std::size_t next = 0;  // start of the next line
  enum Kind { kBlank, kSection, kEntry } kind = kBlank;
  std::string_view name;  // section name or entry key, trimmed
  std::string_view rest;  // entry: the raw text after "=" (empty without "=")
};

// In GBK only bytes at a character start are tested, so an ASCII byte that is the second byte of a
// two-byte character is never taken for the delimiter.
std::size_t find_char(std::string_view text, char c, ProfileCharset charset) {
  return charset == ProfileCharset::kGbk ? gbk_chars::find_ascii(text, c) : text.find(c);
}

// Walks characters from the start and remembers the last hit, because a GBK trail byte cannot be
// told apart when scanning backwards; the ']' found always starts a character.
std::size_t rfind_char(std::string_view text, char c, ProfileCharset charset) {
  if (charset == ProfileCharset::kUtf8) return text.rfind(c);
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); i += gbk_chars::char_length(text, i)) {
    if (text[i] == c) found = i;
  }
  return found;
}

bool equal_ignoring_case(std::string_view a, std::string_view b, ProfileCharset charset) {
  if (charset == ProfileCharset::kGbk) return gbk_chars::equal_ascii_case(a, b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The line break at `pos` (CR LF, LF or CR), 0 when there is none.
std::size_t break_length(std::string_view text, std::size_t pos) {
  // pos must be inside the text; a CR followed by LF counts as one two-byte break.
  if (text[pos] == '\n') return 1;
  if (text[pos] != '\r') return 0;
  return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
}

Line parse_line(std::string_view text, std::size_t begin, ProfileCharset charset) {
  Line line;
  line.begin = begin;
  // Only CR and LF end a line, so a NUL or Ctrl-Z stays inside the content.
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string_view::npos) end = text.size();
  line.end = end;
  // A last line without a break gets next == size, which ends the loop in parse_lines; a trailing
  // break therefore yields no empty extra line.
  line.next = end == text.size() ? end : end + break_length(text, end);
  std::string_view content = trim_profile_blanks(text.substr(begin, line.end - begin));
  if (content.empty()) return line;
  // A line opening with '[' is a section only when a ']' follows it; '[abc' without one falls
  // through and reads as an entry named '[abc'. Text after the last ']' is ignored, so '[a] x'
  // names section 'a'.
  if (content.front() == '[') {
    std::size_t close = rfind_char(content, ']', charset);
    if (close != std::string_view::npos && close > 0) {
      line.kind = Line::kSection;
      line.name = trim_profile_blanks(content.substr(1, close - 1));
      return line;
    }
  }
  line.kind = Line::kEntry;
  // A line with no '=' still counts as an entry: its whole content is the key and rest stays
  // empty, which entry_value reads as ''.
  std::size_t equals = find_char(content, '=', charset);
  if (equals == std::string_view::npos) {
    line.name = content;
  } else {
    line.name = trim_profile_blanks(content.substr(0, equals));
    line.rest = content.substr(equals + 1);
  }
  return line;
}

// Empty text gives no lines.
std::vector<Line> parse_lines(std::string_view text, ProfileCharset charset) {
  std::vector<Line> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    lines.push_back(parse_line(text, pos, charset));
    pos = lines.back().next;
  }
  return lines;
}

// A lone quote is not a pair: the size must be at least 2, and both ends must be the same kind of
// quote.
bool enclosed_in_quotes(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string entry_value(const Line& line) {
  std::string_view value = trim_profile_blanks(line.rest);
  // Only one pair is removed, after trimming: '  "a b" ' reads as 'a b', and '""x""' reads as
  // '"x"'.
  if (enclosed_in_quotes(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The lines [first, last) of a section's body.
struct SectionRange {
  std::size_t header = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

std::optional<SectionRange> find_section(const std::vector<Line>& lines, std::string_view section,
                                         const ProfileFormat& format) {
  std::optional<std::size_t> exact;
  std::optional<std::size_t> ignoring_case;
  // The loop ends at the first exact match; without prefer_exact or exact_only it also breaks at
  // the first case-blind match. With [Hi] then [hi] and the name 'hi', the default picks [Hi],
  // while prefer_exact and exact_only pick [hi]. With only [Hi], prefer_exact falls back to it and
  // exact_only finds none.
  for (std::size_t i = 0; i < lines.size() && !exact; ++i) {
    if (lines[i].kind != Line::kSection) continue;
    if ((format.prefer_exact || format.exact_only) && lines[i].name == section) exact = i;
    if (format.exact_only) continue;
    if (!ignoring_case && equal_ignoring_case(lines[i].name, section, format.charset)) {
      ignoring_case = i;
      if (!format.prefer_exact) break;
    }
  }
  std::optional<std::size_t> header = exact ? exact : ignoring_case;
  if (!header) return std::nullopt;
  SectionRange range{*header, *header + 1, *header + 1};
  while (range.last < lines.size() && lines[range.last].kind != Line::kSection) ++range.last;
  return range;
}

// The text's own line break, taken from its first line; CR LF when it has none.
std::string_view line_break_of(std::string_view text) {
  // Only the first break is looked at, so a text mixing LF and CR LF gets new lines in the style
  // of its first line.
  std::size_t pos = text.find_first_of("\r\n");
  if (pos == std::string_view::npos) return "\r\n";
  return text.substr(pos, break_length(text, pos));
}

std::string entry_line(std::string_view key, std::string_view value, std::string_view br) {
  std::string line(key);
  line += '=';
  line += value;
  line += br;
  return line;
}

bool ends_in_break(const std::string& text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

bool is_profile_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim_profile_blanks(std::string_view text) {
  while (!text.empty() && is_profile_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_profile_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string profile_stored_value(std::string_view value) {
  // A value is written bare only when trimming would not change it and it is not itself quoted;
  // otherwise the added pair is what entry_value strips. '  a' becomes '"  a"', and '"a"' becomes
  // '""a""', which reads back as '"a"'. An empty value stays empty.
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
                                                         const ProfileFormat& format) {
  const std::vector<Line> lines = parse_lines(text, format.charset);
  auto range = find_section(lines, trim_profile_blanks(section), format);
  if (!range) return std::nullopt;
  std::vector<ProfileEntry> entries;
  // Only entry lines are kept; blank lines inside the body are skipped.
  for (std::size_t j = range->first; j < range->last; ++j) {
    if (lines[j].kind == Line::kEntry) {
      entries.push_back({std::string(lines[j].name), entry_value(lines[j])});
    }
  }
  return entries;
}

std::optional<std::string> profile_read(std::string_view text, std::string_view section,
                                        std::string_view key, const ProfileFormat& format) {
  key = trim_profile_blanks(key);
  auto entries = profile_section(text, section, format);
  if (!entries) return std::nullopt;
  for (const ProfileEntry& entry : *entries) {
    // Keys compare case-blind and the first match wins; later duplicates are never read.
    if (equal_ignoring_case(entry.key, key, format.charset)) return entry.value;
  }
  return std::nullopt;
}

std::vector<ProfileSection> profile_sections(std::string_view text, const ProfileFormat& format) {
  std::vector<ProfileSection> sections;
  for (const Line& line : parse_lines(text, format.charset)) {
    if (line.kind == Line::kSection) {
      // Every section line starts a new record, so a name repeated in the file appears once per
      // occurrence.
      sections.push_back({std::string(line.name), {}});
    } else if (line.kind == Line::kEntry && !sections.empty()) {
      sections.back().entries.push_back({std::string(line.name), entry_value(line)});
    }
  }
  return sections;
}

std::vector<std::string> profile_section_names(std::string_view text, const ProfileFormat& format) {
  std::vector<std::string> names;
  for (const Line& line : parse_lines(text, format.charset)) {
    if (line.kind == Line::kSection) names.emplace_back(line.name);
  }
  return names;
}

std::string profile_apply(std::string_view text, const ProfileEdit& edit,
                          const ProfileFormat& format) {
  // Every added line ends with the text's own break.
  const std::string_view br = line_break_of(text);
  std::string added = entry_line(edit.key, edit.value, br);
  for (const auto& [key, value] : edit.extra) added += entry_line(key, value, br);

  const std::vector<Line> lines = parse_lines(text, format.charset);
  auto range = find_section(lines, trim_profile_blanks(edit.section), format);
  std::string out;
  out.reserve(text.size() + added.size() + edit.section.size() + 8);
  // Inserted lines start on a line of their own even after a last line without a break.
  auto open_line = [&] {
    if (!out.empty() && !ends_in_break(out)) out += br;
  };
  // No such section: the text is kept unchanged and the new header, with the key and extra lines,
  // goes at the end.
  if (!range) {
    out.append(text);
    open_line();
    out += '[';
    out += edit.section;
    out += ']';
    out += br;
    out += added;
    return out;
  }

  // A line is dropped only inside the picked section, only when it is an entry, and only when
  // drop_key accepts its trimmed name.
  auto dropped = [&](std::size_t i) {
    return i >= range->first && i < range->last && lines[i].kind == Line::kEntry &&
           edit.drop_key != nullptr && edit.drop_key(lines[i].name);
  };
  // Where the key's line is: replaced in place, or added after the section's last entry
  // (blank lines before the next section stay where they are).
  std::optional<std::size_t> key_line;
  std::size_t insert_after = range->header;
  const std::string_view key = trim_profile_blanks(edit.key);
  // Dropped lines are skipped here too, so a key that drop_key removes is not replaced in place
  // but added anew after the last kept entry.
  for (std::size_t i = range->first; i < range->last; ++i) {
    if (dropped(i) || lines[i].kind != Line::kEntry) continue;
    if (!key_line && equal_ignoring_case(lines[i].name, key, format.charset)) key_line = i;
    insert_after = i;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped(i)) continue;
    const Line& line = lines[i];
    // The key's line keeps its own text before '=' (spelling, case and blanks) and its own line
    // break. Only the value is replaced, written exactly as given.
    if (key_line && i == *key_line) {
      std::string_view content = text.substr(line.begin, line.end - line.begin);
      std::size_t equals = find_char(content, '=', format.charset);
      out.append(equals == std::string_view::npos ? content : content.substr(0, equals));
      out += '=';
      out += edit.value;
      out.append(text.substr(line.end, line.next - line.end));
      // A key on the last line without a break would otherwise run into the first extra line.
      if (!edit.extra.empty()) open_line();
      for (const auto& [extra_key, value] : edit.extra) out += entry_line(extra_key, value, br);
      continue;
    }
    out.append(text.substr(line.begin, line.next - line.begin));
    // When the key is new, the added lines go right after insert_after: the section's last kept
    // entry, or its header when it has none.
    if (!key_line && i == insert_after) {
      open_line();
      out += added;
    }
  }
  return out;
}

std::optional<std::string> profile_remove_section(std::string_view text, std::string_view section,
                                                  const ProfileFormat& format) {
  const std::vector<Line> lines = parse_lines(text, format.charset);
  auto range = find_section(lines, trim_profile_blanks(section), format);
  if (!range) return std::nullopt;
  // The cut runs from the picked header to the next section line, so other sections with the same
  // name stay.
  const std::size_t cut_begin = lines[range->header].begin;
  const std::size_t cut_end = range->last < lines.size() ? lines[range->last].begin : text.size();
  std::string out(text.substr(0, cut_begin));
  out.append(text.substr(cut_end));
  return out;
}

}  // namespace tarnwick

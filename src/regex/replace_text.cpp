/*
 * replace_matches walks the matches in order, copying the subject text between them and handing
 * each match to expand. expand scans the replacement once and writes the $ forms from that match's
 * spans.
 */
#include "regex/replace_text.h"

namespace tarnwick {
namespace {

bool is_digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

void append_span(std::u16string& out, std::u16string_view subject, size_t begin, size_t end) {
  if (begin < end) out.append(subject.substr(begin, end - begin));
}

void expand(std::u16string& out, std::u16string_view subject, const MatchList& matches,
            size_t match, std::u16string_view replacement) {
  const UnitSpan whole = *matches.span(match, 0);
  const size_t groups = matches.group_count;
  auto append_group = [&](size_t group) {
    if (const auto span = matches.span(match, group))
      append_span(out, subject, span->begin, span->end);
  };
  size_t i = 0;
  while (i < replacement.size()) {
    const char16_t c = replacement[i];
    // A $ at the very end of the replacement has nothing to name, so it stays literal.
    if (c != u'$' || i + 1 >= replacement.size()) {
      out += c;
      ++i;
      continue;
    }
    const char16_t next = replacement[i + 1];
    if (next == u'$') {
      out += u'$';
      i += 2;
    } else if (next == u'&') {
      append_span(out, subject, whole.begin, whole.end);
      i += 2;
    } else if (next == u'`') {
      append_span(out, subject, 0, whole.begin);
      i += 2;
    } else if (next == u'\'') {
      append_span(out, subject, whole.end, subject.size());
      i += 2;
    } else if (is_digit(next)) {
      // The two-digit form wins only when it names an existing group; with three groups, "$12"
      // gives group 1 followed by a literal "2".
      const size_t one = next - u'0';
      const bool has_second = i + 2 < replacement.size() && is_digit(replacement[i + 2]);
      const size_t two = has_second ? one * 10 + (replacement[i + 2] - u'0') : 0;
      if (has_second && two >= 1 && two <= groups) {
        append_group(two);
        i += 3;
      } else if (one >= 1 && one <= groups) {
        append_group(one);
        i += 2;
      } else {
        // Only the $ is emitted here; the digits that follow are copied as plain characters on the
        // next passes, so "$0" stays "$0".
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
}

}  // namespace

std::u16string replace_matches(std::u16string_view subject, const MatchList& matches,
                               std::u16string_view replacement) {
  std::u16string out;
  size_t copied = 0;
  for (size_t m = 0; m < matches.size(); ++m) {
    const UnitSpan whole = *matches.span(m, 0);
    append_span(out, subject, copied, whole.begin);
    expand(out, subject, matches, m, replacement);
    // Copied only grows, so no subject text is copied twice.
    copied = whole.end > copied ? whole.end : copied;
  }
  // This copies the tail after the last match; with no matches, the whole subject comes back
  // unchanged.
  append_span(out, subject, copied, subject.size());
  return out;
}

}  // namespace tarnwick

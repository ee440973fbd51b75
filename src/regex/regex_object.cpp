/*
 * Each execute builds two immutable parts: an Expression, which holds the stored pattern, its
 * options and its compiled form, and a Matches, which holds the subject in UTF-16 and UTF-8 with
 * the search result. Both sit behind shared pointers to const, so copies share them and a later
 * execute replaces the pointers rather than changing shared data. Readers go through text_at,
 * which turns 1-based match and group numbers into MatchList's 0-based spans and maps unit offsets
 * back to UTF-8 bytes.
 */
#include "regex/regex_object.h"

#include <optional>

#include "regex/compiled_pattern.h"
#include "regex/replace_text.h"
#include "regex/subject_text.h"
#include "text/encoding.h"
#include "text/text_between.h"

namespace tarnwick {

struct RegexObject::Expression {
  std::string pattern;
  RegexOptions options;
  bool global = true;
  CompiledPattern compiled;
};

struct RegexObject::Matches {
  SubjectText subject;
  MatchList list;  // empty when the search failed
  bool searched = false;
};

RegexObject::RegexObject() = default;
RegexObject::RegexObject(const RegexObject&) = default;
RegexObject& RegexObject::operator=(const RegexObject&) = default;
RegexObject::RegexObject(RegexObject&&) noexcept = default;
RegexObject& RegexObject::operator=(RegexObject&&) noexcept = default;
RegexObject::~RegexObject() = default;

void RegexObject::release() {
  regexp_.reset();
  matches_.reset();
}

bool RegexObject::execute(std::string_view pattern, std::string_view subject, bool case_sensitive,
                          bool multiline, bool global, bool quote_placeholder) {
  // Dropping the old state first means that an exception thrown midway leaves an empty object
  // rather than the previous expression.
  release();
  auto expression = std::make_shared<Expression>();
  expression->pattern = std::string(
      up_to_zero(quote_placeholder ? resolve_quote_placeholders(pattern) : std::string(pattern)));
  expression->options.ignore_case = !case_sensitive;
  expression->options.multiline = multiline;
  expression->global = global;
  // The stored pattern is the one compiled, so pattern() returns what the engine saw, with the
  // placeholder already resolved, even when it was rejected.
  expression->compiled = compile_pattern(utf8_to_utf16(expression->pattern), expression->options);

  auto matches = std::make_shared<Matches>();
  matches->subject = make_subject_text(subject);
  std::optional<MatchList> found =
      find_matches(expression->compiled, matches->subject.units, expression->global);
  // A rejected pattern or a failed search leaves the list empty and searched false, so match_count
  // gives 0 and replace gives the empty string.
  if (found) {
    matches->list = std::move(*found);
    matches->searched = true;
  }
  regexp_ = std::move(expression);
  matches_ = std::move(matches);
  return matches_->searched;
}

std::string RegexObject::pattern() const {
  return regexp_ ? regexp_->pattern : std::string();
}

std::string RegexObject::replace(std::string_view replacement) const {
  if (!matches_ || !matches_->searched) return {};
  return utf16_to_utf8(
      replace_matches(matches_->subject.units, matches_->list, utf8_to_utf16(replacement)));
}

int RegexObject::match_count() const {
  return matches_ ? static_cast<int>(matches_->list.size()) : 0;
}

int RegexObject::submatch_count() const {
  // The group count comes from the pattern, so every match has the same count; it is reported only
  // when at least one match exists.
  return match_count() > 0 ? static_cast<int>(matches_->list.group_count) : 0;
}

std::string RegexObject::match_text(int n, int* position) const {
  return text_at(n, 0, position);
}

std::string RegexObject::submatch_text(int n, int k, int* position) const {
  // Group 0 is the whole match, which match_text already returns, so submatch numbers start at 1.
  if (k < 1) {
    if (position) *position = -1;
    return {};
  }
  return text_at(n, k, position);
}

std::string RegexObject::text_at(int n, int k, int* position) const {
  // Setting -1 first means every early return below leaves the position at -1.
  if (position) *position = -1;
  // match_count returns 0 when there are no matches, so this check also guards the null matches_
  // dereferenced below.
  if (n < 1 || n > match_count() || k < 0 || k > submatch_count()) return {};
  const MatchList& list = matches_->list;
  const SubjectText& subject = matches_->subject;
  const auto group = list.span(static_cast<size_t>(n - 1), static_cast<size_t>(k));
  if (!group) return {};  // the group took no part in its match: no text stands anywhere
  // Unit offsets are turned into UTF-8 bytes; for the subject "é1", a group at unit 1 starts at
  // byte 2.
  if (position) *position = static_cast<int>(subject.byte_offset(group->begin));
  return subject.slice(group->begin, group->end);
}

}  // namespace tarnwick

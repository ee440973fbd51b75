#include "regex/regex_object.h"

#include <optional>

#include "regex/compiled_pattern.h"
#include "regex/replace_text.h"
#include "regex/subject_text.h"
#include "text/encoding.h"
#include "text/text_between.h"
#include "text/text_search.h"

namespace tarnwick {

struct RegexObject::Expression {
  std::string pattern;  // local text
  RegexOptions options;
  bool global = true;
  CompiledPattern compiled;
};

struct RegexObject::Matches {
  SubjectText subject;
  MatchList list;  // empty when the search failed
  bool searched = false;
};

namespace {

// The 1-based position of the character that holds the 1-based byte position `pos`. The
// character-wise search must start on a character: started on a trailing byte it pairs
// the wrong bytes from there on and steps over the very match it looks for.
int character_start(std::string_view local, int pos) {
  if (pos <= 1) return 1;
  const size_t target = static_cast<size_t>(pos) - 1;
  size_t at = 0;
  while (at < local.size()) {
    const size_t next = at + local_char_width(local[at]);
    if (next > target) break;
    at = next;
  }
  return static_cast<int>(at) + 1;
}

}  // namespace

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
  release();
  auto expression = std::make_shared<Expression>();
  expression->pattern = std::string(
      up_to_zero(quote_placeholder ? resolve_quote_placeholders(pattern) : std::string(pattern)));
  expression->options.ignore_case = !case_sensitive;
  expression->options.multiline = multiline;
  expression->global = global;
  expression->compiled = compile_pattern(local_to_utf16(expression->pattern), expression->options);

  auto matches = std::make_shared<Matches>();
  matches->subject = make_subject_text(subject);
  std::optional<MatchList> found =
      find_matches(expression->compiled, matches->subject.units, expression->global);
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
  return utf16_to_local(
      replace_matches(matches_->subject.units, matches_->list, local_to_utf16(replacement)));
}

int RegexObject::match_count() const {
  return matches_ ? static_cast<int>(matches_->list.size()) : 0;
}

int RegexObject::submatch_count() const {
  return match_count() > 0 ? static_cast<int>(matches_->list.group_count) : 0;
}

std::string RegexObject::match_text(int n, int* position) const {
  return text_at(n, 0, position);
}

std::string RegexObject::submatch_text(int n, int k, int* position) const {
  if (k < 1) {
    if (position) *position = -1;
    return {};
  }
  return text_at(n, k, position);
}

std::string RegexObject::text_at(int n, int k, int* position) const {
  if (position) *position = -1;
  if (n < 1 || n > match_count() || k < 0 || k > submatch_count()) return {};
  const MatchList& list = matches_->list;
  const SubjectText& subject = matches_->subject;
  const auto group = list.span(static_cast<size_t>(n - 1), static_cast<size_t>(k));
  std::string text = group ? subject.local_slice(group->begin, group->end) : std::string();
  if (position) {
    const size_t first_index = list.span(static_cast<size_t>(n - 1), 0)->begin;
    const int start = character_start(subject.local, static_cast<int>(first_index));
    *position = text_find(subject.local, text, start, regexp_->options.ignore_case) - 1;
  }
  return text;
}

}  // namespace tarnwick

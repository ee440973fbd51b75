#pragma once
// The regular-expression object: `execute` builds an expression with its options and
// searches a subject; the other operations read the matches and their groups by 1-based
// number, as UTF-8. Patterns follow ECMAScript syntax (see compiled_pattern.h); a dot
// always matches line breaks too. Every index out of range gives the empty value.
//
// A copy shares the expression and the matches, which never change once made; an object
// and its copies stay on one thread.

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class RegexObject {
 public:
  RegexObject();
  RegexObject(const RegexObject&);
  RegexObject& operator=(const RegexObject&);
  RegexObject(RegexObject&&) noexcept;
  RegexObject& operator=(RegexObject&&) noexcept;
  ~RegexObject();

  // Drops the expression, the matches and the subject.
  void release();

  // Replaces expression, subject and matches. With `quote_placeholder` every "#引号" in the
  // pattern stands for a double quote. True when the search ran (also without a match);
  // false for a pattern the engine rejects or a search that failed.
  bool execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
               bool multiline = true, bool global = true, bool quote_placeholder = false);

  // The pattern of the last execute (after the placeholder was replaced), also when it was
  // rejected; empty before the first.
  std::string pattern() const;
  // The stored subject with the matches replaced (all of them, or the first when `global`
  // was false); see replace_text.h for the $ forms. Empty without a successful execute.
  std::string replace(std::string_view replacement) const;

  int match_count() const;
  // Capture groups of the first match; 0 without a match.
  int submatch_count() const;
  // Match n, and group k of match n. A given `position` receives the 0-based byte offset at
  // which the returned text stands in the subject (UTF-8); -1 when a number is out of range
  // or the group took no part in the match.
  std::string match_text(int n, int* position = nullptr) const;
  std::string submatch_text(int n, int k, int* position = nullptr) const;

 private:
  struct Expression;
  struct Matches;
  std::string text_at(int n, int k, int* position) const;

  std::shared_ptr<const Expression> regexp_;
  std::shared_ptr<const Matches> matches_;
};

}  // namespace tarnwick

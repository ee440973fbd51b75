#pragma once
// ECMAScript-style patterns on PCRE2: a dot matches every character (line breaks too), $
// without multiline means only the very end, \uXXXX escapes, [] and [^] classes, unknown
// letter escapes stand for the letter, and a back reference to a group that took no part
// matches the empty text. A `{` that does not open a quantifier is literal.

#include <optional>
#include <string_view>

#include "regex/match_list.h"
#include "regex/pcre2_holders.h"

namespace tarnwick {

struct RegexOptions {
  bool ignore_case = true;
  bool multiline = true;
};

struct CompiledPattern {
  Pcre2Code code;     // empty when PCRE2 rejected the pattern
  Pcre2Code counted;  // the same with a callout before every item, to count a search's steps
  size_t group_count = 0;
  bool utf = false;  // matched in UTF mode (see compile_pattern)
};

CompiledPattern compile_pattern(std::u16string_view pattern, const RegexOptions& options);

// The steps (pattern items tried, backtracking included) one whole search may take when it
// needs more than a quick try: enough for any ordinary search over `units` code units, a
// fraction of a second at most. PCRE2's own match limit starts afresh at every start
// position and with every call, so alone it lets a hostile pattern run for as many limits
// as the subject has characters.
size_t search_step_budget(size_t units);

// Every match from the start (or only the first when `global` is false); after an empty
// match the search goes on one character further. Nothing when matching itself fails (a
// rejected pattern, the step budget spent, a memory limit reached): matches found before
// the failure are dropped too, since a list cut short would pass for a whole one.
std::optional<MatchList> find_matches(const CompiledPattern& pattern, std::u16string_view subject,
                                      bool global, size_t step_budget);
std::optional<MatchList> find_matches(const CompiledPattern& pattern, std::u16string_view subject,
                                      bool global);

}  // namespace tarnwick

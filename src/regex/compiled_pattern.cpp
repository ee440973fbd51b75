#include "regex/compiled_pattern.h"

#include <algorithm>

namespace tarnwick {
namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

CompiledPattern compile_pattern(std::u16string_view pattern, const RegexOptions& options) {
  CompiledPattern out;
  Pcre2CompileContext context(pcre2_compile_context_create_16(nullptr));
  if (!context) return out;
  // Line breaks for ^ and $ in multiline mode: LF, CR, U+2028 and U+2029 in ECMAScript;
  // ANY is the nearest PCRE2 offers.
  pcre2_set_newline_16(context.get(), PCRE2_NEWLINE_ANY);
  pcre2_set_compile_extra_options_16(context.get(), PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);

  uint32_t flags = PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                   PCRE2_MATCH_UNSET_BACKREF;
  if (options.ignore_case) flags |= PCRE2_CASELESS;
  // Code units are characters, as in ECMAScript. Only caseless letters beyond ASCII need
  // Unicode case folding, which PCRE2 has in UTF mode alone; an ASCII letter must not
  // match beyond ASCII (k is no Kelvin sign), and UTF mode costs a check of the subject.
  const bool wide_letters =
      std::any_of(pattern.begin(), pattern.end(), [](char16_t u) { return u >= 0x80; });
  if (options.ignore_case && wide_letters) flags |= PCRE2_UTF;
  if (options.multiline) flags |= PCRE2_MULTILINE;

  int error = 0;
  PCRE2_SIZE error_offset = 0;
  out.code.reset(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(),
                                  flags, &error, &error_offset, context.get()));
  if (!out.code) return out;
  uint32_t groups = 0;
  pcre2_pattern_info_16(out.code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  out.group_count = groups;
  out.utf = (flags & PCRE2_UTF) != 0;
  // JIT is only a speed-up: where it is missing the interpreter gives the same matches.
  pcre2_jit_compile_16(out.code.get(), PCRE2_JIT_COMPLETE);
  return out;
}

std::optional<MatchList> find_matches(const CompiledPattern& pattern, std::u16string_view subject,
                                      bool global) {
  if (!pattern.code) return std::nullopt;
  Pcre2MatchData data(pcre2_match_data_create_from_pattern_16(pattern.code.get(), nullptr));
  if (!data) return std::nullopt;

  MatchList list;
  list.group_count = pattern.group_count;
  const auto* units = reinterpret_cast<PCRE2_SPTR16>(subject.data());
  const size_t pairs = pattern.group_count + 1;
  uint32_t match_flags = 0;  // the first call checks the subject's UTF-16 once
  size_t start = 0;
  while (start <= subject.size()) {
    int rc = pcre2_match_16(pattern.code.get(), units, subject.size(), start, match_flags,
                            data.get(), nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match_16(pattern.code.get(), units, subject.size(), start,
                          match_flags | PCRE2_NO_JIT, data.get(), nullptr);
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return std::nullopt;

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data.get());
    for (size_t g = 0; g < pairs; ++g) {
      const PCRE2_SIZE b = ovector[2 * g];
      const PCRE2_SIZE e = ovector[2 * g + 1];
      list.spans.push_back(b == PCRE2_UNSET ? UnitSpan{MatchList::kUnset, MatchList::kUnset}
                                            : UnitSpan{b, e});
    }
    if (!global) break;

    size_t next = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
    if (next <= start) next = start + 1;
    // In UTF mode never start inside a surrogate pair: the later calls skip the UTF check.
    if (pattern.utf && next < subject.size() && is_low_surrogate(subject[next]) &&
        is_high_surrogate(subject[next - 1])) {
      ++next;
    }
    start = next;
    match_flags = PCRE2_NO_UTF_CHECK;
  }
  return list;
}

}  // namespace tarnwick

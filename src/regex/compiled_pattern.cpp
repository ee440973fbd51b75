#include "regex/compiled_pattern.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "text/encoding.h"

namespace tarnwick {
namespace {

// Called before every pattern item the counted form tries: one step of the search's budget.
int count_step(pcre2_callout_block_16*, void* steps_left) {
  auto& left = *static_cast<size_t*>(steps_left);
  if (left == 0) return PCRE2_ERROR_MATCHLIMIT;
  --left;
  return 0;
}

// The first try at a search: PCRE2's match limit for each start position, low enough that a
// whole subject's worth of them stays cheap and high enough for any record-sized match.
constexpr uint32_t kQuickLimit = 100;

Pcre2Code compile_form(std::u16string_view pattern, uint32_t flags,
                       pcre2_compile_context_16* context) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  Pcre2Code code(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(),
                                  flags, &error, &error_offset, context));
  // JIT is only a speed-up: where it is missing the interpreter gives the same matches.
  if (code) pcre2_jit_compile_16(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

// One whole search with one form of the pattern; the PCRE2 error that ended it otherwise.
struct SearchResult {
  MatchList list;
  int error = 0;
};

SearchResult search(const pcre2_code_16* code, size_t group_count, bool utf,
                    std::u16string_view subject, bool global, pcre2_match_context_16* context) {
  SearchResult result;
  Pcre2MatchData data(pcre2_match_data_create_from_pattern_16(code, nullptr));
  if (!data) {
    result.error = PCRE2_ERROR_NOMEMORY;
    return result;
  }
  MatchList& list = result.list;
  list.group_count = group_count;
  const auto* units = reinterpret_cast<PCRE2_SPTR16>(subject.data());
  const size_t pairs = group_count + 1;
  uint32_t match_flags = 0;  // the first call checks the subject's UTF-16 once
  size_t start = 0;
  while (start <= subject.size()) {
    int rc = pcre2_match_16(code, units, subject.size(), start, match_flags, data.get(), context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match_16(code, units, subject.size(), start, match_flags | PCRE2_NO_JIT,
                          data.get(), context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      result.error = rc;
      return result;
    }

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
    if (utf && next < subject.size() && is_low_surrogate(subject[next]) &&
        is_high_surrogate(subject[next - 1])) {
      ++next;
    }
    start = next;
    match_flags = PCRE2_NO_UTF_CHECK;
  }
  return result;
}

// Multiline ^ and $ of the script language: lines end at LF, CR, U+2028 and U+2029 alone.
// No PCRE2 newline setting is that set (ANY adds VT, FF and NEL and joins CR LF), so each
// anchor outside a class becomes a look-around on those four.
std::u16string with_line_anchors(std::u16string_view pattern) {
  static constexpr std::u16string_view kLineStart = u"(?<![^\\n\\r\\u2028\\u2029])";
  static constexpr std::u16string_view kLineEnd = u"(?![^\\n\\r\\u2028\\u2029])";
  std::u16string out;
  out.reserve(pattern.size() + 16);
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t u = pattern[i];
    if (u == u'\\') {
      out += u;
      if (i + 1 < pattern.size()) out += pattern[++i];
      continue;
    }
    if (in_class) {
      in_class = u != u']';
      out += u;
    } else if (u == u'[') {
      in_class = true;
      out += u;
      // "[]" and "[^]" are whole classes: their "]" closes them.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == u']') {
        out += pattern[++i];
        in_class = false;
      }
    } else if (u == u'^') {
      out += kLineStart;
    } else if (u == u'$') {
      out += kLineEnd;
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace

size_t search_step_budget(size_t units) {
  // An ordinary pattern takes a few steps per character: a friend-list answer of a
  // megabyte about a million.
  constexpr size_t kBase = 20'000'000;
  constexpr size_t kPerUnit = 64;
  return std::max(kBase, units * kPerUnit);
}

CompiledPattern compile_pattern(std::u16string_view pattern, const RegexOptions& options) {
  CompiledPattern out;
  Pcre2CompileContext context(pcre2_compile_context_create_16(nullptr));
  if (!context) return out;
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
  const std::u16string anchored = options.multiline ? with_line_anchors(pattern) : std::u16string();
  if (options.multiline) pattern = anchored;

  out.code = compile_form(pattern, flags, context.get());
  if (!out.code) return out;
  out.counted = compile_form(pattern, flags | PCRE2_AUTO_CALLOUT, context.get());
  if (!out.counted) {
    out.code.reset();
    return out;
  }
  uint32_t groups = 0;
  pcre2_pattern_info_16(out.code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  out.group_count = groups;
  out.utf = (flags & PCRE2_UTF) != 0;
  return out;
}

std::optional<MatchList> find_matches(const CompiledPattern& pattern, std::u16string_view subject,
                                      bool global) {
  return find_matches(pattern, subject, global, search_step_budget(subject.size()));
}

std::optional<MatchList> find_matches(const CompiledPattern& pattern, std::u16string_view subject,
                                      bool global, size_t step_budget) {
  if (!pattern.code) return std::nullopt;
  Pcre2MatchContext context(pcre2_match_context_create_16(nullptr));
  if (!context) return std::nullopt;

  // First the plain form under a low limit for each start position: the whole try costs at
  // most that limit per character of the subject, and ordinary searches end here.
  pcre2_set_match_limit_16(context.get(), kQuickLimit);
  SearchResult quick =
      search(pattern.code.get(), pattern.group_count, pattern.utf, subject, global, context.get());
  if (quick.error == 0) return std::move(quick.list);
  if (quick.error != PCRE2_ERROR_MATCHLIMIT) return std::nullopt;

  // Some start position needs more: the search again, every step counted against one
  // budget for all its calls and start positions together.
  pcre2_set_match_limit_16(context.get(), UINT32_MAX);
  size_t steps_left = step_budget;
  pcre2_set_callout_16(context.get(), count_step, &steps_left);
  SearchResult counted = search(pattern.counted.get(), pattern.group_count, pattern.utf, subject,
                                global, context.get());
  if (counted.error != 0) return std::nullopt;
  return std::move(counted.list);
}

}  // namespace tarnwick

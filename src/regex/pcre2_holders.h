#pragma once
// Move-only owners of the PCRE2 handles the regex object uses. The 16-bit library matches
// over UTF-16 code units, so its offsets are the character offsets a UTF-16 engine reports.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <memory>

namespace tarnwick {

struct Pcre2CodeDeleter {
  void operator()(pcre2_code_16* code) const noexcept { pcre2_code_free_16(code); }
};
struct Pcre2MatchDataDeleter {
  void operator()(pcre2_match_data_16* data) const noexcept { pcre2_match_data_free_16(data); }
};
struct Pcre2CompileContextDeleter {
  void operator()(pcre2_compile_context_16* context) const noexcept {
    pcre2_compile_context_free_16(context);
  }
};
struct Pcre2MatchContextDeleter {
  void operator()(pcre2_match_context_16* context) const noexcept {
    pcre2_match_context_free_16(context);
  }
};

using Pcre2Code = std::unique_ptr<pcre2_code_16, Pcre2CodeDeleter>;
using Pcre2MatchData = std::unique_ptr<pcre2_match_data_16, Pcre2MatchDataDeleter>;
using Pcre2CompileContext = std::unique_ptr<pcre2_compile_context_16, Pcre2CompileContextDeleter>;
using Pcre2MatchContext = std::unique_ptr<pcre2_match_context_16, Pcre2MatchContextDeleter>;

}  // namespace tarnwick

#include "text/text_search.h"

#include "text/text_blanks.h"
#include "text/utf8_chars.h"

namespace tarnwick {
namespace {

bool equal_folded(const char* text, const char* sought, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (ascii_lower(text[i]) != ascii_lower(sought[i])) return false;
  }
  return true;
}

}  // namespace

int text_find(std::string_view text, std::string_view sought, int start_pos, bool ignore_case) {
  const size_t start = start_pos <= 1 ? 0 : static_cast<size_t>(start_pos) - 1;
  if (start >= text.size()) return 0;
  if (sought.empty()) return 1;
  if (sought.size() > text.size() - start) return 0;

  // Each candidate is checked for a character start by looking at most three bytes back,
  // so the search costs what the byte search costs.
  const size_t last = text.size() - sought.size();  // last index where a match fits
  if (ignore_case) {
    for (size_t i = start; i <= last; ++i) {
      if (equal_folded(text.data() + i, sought.data(), sought.size()) &&
          starts_utf8_char(text, i)) {
        return static_cast<int>(i) + 1;
      }
    }
    return 0;
  }
  for (size_t from = start; from <= last;) {
    const size_t candidate = text.find(sought, from);
    if (candidate == std::string_view::npos) return 0;
    if (starts_utf8_char(text, candidate)) return static_cast<int>(candidate) + 1;
    from = candidate + 1;
  }
  return 0;
}

}  // namespace tarnwick

#include "text/text_search.h"

#include "text/local_chars.h"

namespace tarnwick {
namespace {

// `n` bytes of `text` from a character start against `sought`, letters A-Z without regard
// to case. Only single-byte characters fold: the trailing byte of a two-byte character
// often looks like an ASCII letter (B0 41 is another character than B0 61).
bool equal_folded(const char* text, const char* sought, size_t n) {
  for (size_t i = 0; i < n;) {
    if (local_chars::opens_double(text[i]) && i + 1 < n) {
      if (text[i] != sought[i] || text[i + 1] != sought[i + 1]) return false;
      i += 2;
    } else {
      if (ascii_lower(text[i]) != ascii_lower(sought[i])) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

int text_find(std::string_view text, std::string_view sought, int start_pos, bool ignore_case) {
  const size_t start = start_pos <= 1 ? 0 : static_cast<size_t>(start_pos) - 1;
  if (start >= text.size()) return 0;
  if (sought.empty()) return 1;
  if (sought.size() > text.size() - start) return 0;

  const size_t last = text.size() - sought.size();  // last index where a match fits
  if (ignore_case) {
    for (size_t i = start; i <= last; i += local_char_width(text[i])) {
      if (equal_folded(text.data() + i, sought.data(), sought.size()))
        return static_cast<int>(i) + 1;
    }
    return 0;
  }

  // Exact search: let the library find each candidate, then walk the character boundaries
  // up to it. A candidate that starts on a trailing byte is passed over, and the walk never
  // goes back, so the whole search stays linear in the text.
  size_t boundary = start;
  while (boundary <= last) {
    const size_t candidate = text.find(sought, boundary);
    if (candidate == std::string_view::npos) return 0;
    while (boundary < candidate) boundary += local_char_width(text[boundary]);
    if (boundary == candidate) return static_cast<int>(candidate) + 1;
  }
  return 0;
}

}  // namespace tarnwick

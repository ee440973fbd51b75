#pragma once
// Character-wise search over local (code page 936) text: a byte of 128 or more opens a
// two-byte character and the search steps over both, so a sought text is only ever found
// where a character begins.

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Bytes of the character that begins with `lead`.
constexpr size_t local_char_width(char lead) {
  return static_cast<unsigned char>(lead) >= 0x80 ? 2 : 1;
}

// 1-based position of the first occurrence of `sought` at or behind `start_pos`, or 0 when
// there is none. A start position of 1 or less means the beginning. An empty `sought` is
// found at position 1 whenever the searched part is not empty. `ignore_case` folds A-Z only.
int text_find(std::string_view text, std::string_view sought, int start_pos = 0,
              bool ignore_case = false);

}  // namespace tarnwick

#pragma once
// Character-wise helpers over GBK (code page 936) rule files: a byte from 0x81 to 0xFE opens a
// two-byte character, so an ASCII byte is only matched where a character begins. 0x80 (the
// euro sign) and 0xFF stand alone.

#include <cstddef>
#include <string_view>

#include "text/text_blanks.h"

namespace tarnwick::gbk_chars {

inline bool opens_double(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// Length of the character at `pos` (1 or 2; 1 for a lead byte cut off by the end).
inline std::size_t char_length(std::string_view text, std::size_t pos) {
  return opens_double(text[pos]) && pos + 1 < text.size() ? 2 : 1;
}

// Position of the first character equal to the ASCII byte `c` at or after `from`, or npos.
inline std::size_t find_ascii(std::string_view text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); i += char_length(text, i)) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Equal with A-Z and a-z taken as the same; a double-byte character compares exactly.
inline bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    std::size_t n = char_length(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace tarnwick::gbk_chars

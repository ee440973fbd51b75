#pragma once
// Characters of UTF-8 text, the program's text everywhere. A well-formed sequence (no
// overlong form, no surrogate, nothing beyond U+10FFFF) is one character; every byte that
// begins none stands alone, so a stray or cut-off byte is one character of its own and
// never swallows the ASCII byte behind it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Length of the well-formed sequence at `pos`, or 0 when none begins there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos,
                                 char32_t* code_point = nullptr);

// Length of the character at `pos`: its sequence, or 1 for a byte that begins none.
inline std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  const std::size_t n = utf8_sequence_length(text, pos);
  return n == 0 ? 1 : n;
}

// True when a character begins at `pos` (at most text.size()): not on a byte that continues
// a well-formed sequence begun in front of it.
bool starts_utf8_char(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that begins no well-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one code point (a surrogate's too, in three bytes, for callers
// that must keep one as it was).
void append_utf8(std::string& out, char32_t cp);

// The first `limit` bytes at most, without a character cut in half.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// Equal with A-Z and a-z taken as the same; every other byte compares exactly. UTF-8 never
// has an ASCII byte inside a character, so folding byte by byte is safe.
bool equal_ascii_case(std::string_view a, std::string_view b);

}  // namespace tarnwick

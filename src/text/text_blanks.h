#pragma once
// Blanks, trimming, splitting and letter case over local (code page 936) text. Blanks are
// the ASCII space and the double-byte ideographic space; tabs and line breaks are not.
// Every routine steps over two-byte characters whole, so a trailing byte is never taken
// for a space, a letter or a separator.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The ideographic space of code page 936.
inline constexpr std::string_view kIdeographicSpace = "\xA1\xA1";

// The text without blanks at either end.
std::string_view trim_blanks(std::string_view text);
// The text with every blank removed.
std::string remove_blanks(std::string_view text);

// Pieces of `text` between occurrences of `separator`: the empty text gives no pieces,
// empty pieces between two separators remain, an empty piece after the last one is dropped.
std::vector<std::string_view> split_text(std::string_view text, std::string_view separator);

// The one letter-case fold of local text: A-Z lowered, every other byte as it is. Callers
// apply it to single-byte characters only (a trailing byte may look like a letter).
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Letters A-Z lowered; every other byte, and every two-byte character, left as it is.
std::string ascii_lower(std::string_view text);

}  // namespace tarnwick

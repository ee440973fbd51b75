#pragma once
// Blanks, trimming, splitting and letter case over UTF-8 text. Blanks are the ASCII space
// and the ideographic space U+3000; tabs and line breaks are not. Separators are only found
// where a character begins.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The ideographic space.
inline constexpr std::string_view kIdeographicSpace = "\u3000";

// The text without blanks at either end.
std::string_view trim_blanks(std::string_view text);
// The text with every blank removed.
std::string remove_blanks(std::string_view text);

// Pieces of `text` between occurrences of `separator`: the empty text gives no pieces,
// empty pieces between two separators remain, an empty piece after the last one is dropped.
std::vector<std::string_view> split_text(std::string_view text, std::string_view separator);

// The one letter-case fold: A-Z lowered, every other byte as it is. UTF-8 never has an
// ASCII byte inside a character, so it applies byte by byte.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Letters A-Z lowered; every other byte left as it is.
std::string ascii_lower(std::string_view text);

}  // namespace tarnwick

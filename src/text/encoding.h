#pragma once
// Conversions at the program's edges: text is UTF-8 everywhere inside, GBK (code page 936)
// only in rule files that are kept in it, UTF-16 for the engines that match over it. And
// URL encoding.

#include <optional>
#include <string>
#include <string_view>

#include "text/utf8_chars.h"

namespace tarnwick {

// A C-style text ends at its first zero byte, UTF-16 text at its first zero unit.
inline std::string_view up_to_zero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}
inline std::u16string_view up_to_zero(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

// GBK bytes as UTF-8; a byte or pair that is no GBK character becomes U+FFFD. A zero byte
// is kept.
std::string gbk_to_utf8(std::string_view gbk);
// The GBK bytes of the whole text, or nullopt when the text is no GBK at all.
std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk);
// The GBK bytes of UTF-8 text, or nullopt when it holds a character that GBK lacks (or a
// byte that is no UTF-8). Never a "?" in place of a character.
std::optional<std::string> utf8_to_gbk(std::string_view utf8);

// UTF-8 to UTF-16 and back. A byte that begins no UTF-8 character, and an unpaired
// surrogate, become U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);

// The two halves of a UTF-16 surrogate pair.
inline bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
inline bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
std::string utf16_to_utf8(std::u16string_view text);

// Percent-encodes every byte ("%" and two capital hex digits), keeping - . 0-9 A-Z a-z as
// they are when keep_unreserved is true. The text ends at its first zero byte.
std::string url_encode(std::string_view text, bool keep_unreserved = false);

}  // namespace tarnwick

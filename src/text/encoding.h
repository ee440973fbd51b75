#pragma once
// Conversions between local text (code page 936, GBK), UTF-8 and UTF-16, and URL encoding.
// None of them fails: invalid input and characters that GBK cannot hold come out as "?".

#include <string>
#include <string_view>

namespace tarnwick {

// Local text ends at its first zero byte, UTF-16 text at its first zero unit.
inline std::string_view up_to_zero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}
inline std::u16string_view up_to_zero(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

// UTF-8 bytes to local text, cut at the first zero byte.
std::string utf8_to_local(std::string_view bytes);
// Local text to UTF-8.
std::string local_to_utf8(std::string_view text);
// Local text to UTF-16 code units, and back (for the script engine and the regex object).
std::u16string local_to_utf16(std::string_view text);
std::string utf16_to_local(std::u16string_view text);
// UTF-8 to UTF-16 and back (for engines that speak UTF-8 internally).
std::u16string utf8_to_utf16(std::string_view bytes);
std::string utf16_to_utf8(std::u16string_view text);

// Appends the UTF-8 bytes of one code point (a surrogate's too, in three bytes, for callers
// that must keep one as it was).
void append_utf8(std::string& out, char32_t cp);

// Percent-encodes every byte ("%" and two capital hex digits), keeping - . 0-9 A-Z a-z as
// they are when keep_unreserved is true. utf8_first converts the local text to UTF-8 first.
std::string url_encode(std::string_view text, bool keep_unreserved = false,
                       bool utf8_first = false);

}  // namespace tarnwick

// UTF-8 to and from UTF-16, for the engines that match and run scripts over UTF-16.
#include "text/encoding.h"

namespace tarnwick {

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 has bytes, so this reserve is enough.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = utf8_sequence_length(utf8, i, &cp);
    // A byte that begins no well-formed sequence becomes U+FFFD and only that byte is skipped, so
    // an ASCII byte behind it is still read.
    if (n == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += n;
    // Beyond U+FFFF a surrogate pair is written: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Each unit yields at most three bytes; a pair's two units yield four.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      cp = U'\uFFFD';
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace tarnwick

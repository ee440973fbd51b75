/*
 * Decodes, checks and builds UTF-8 character by character. utf8_sequence_length is the one
 * decoder, and the start test, the validity check, the repair and utf8_prefix all step through
 * text with it, so they agree on which bytes form a character. A byte that starts no well-formed
 * sequence counts as one character by itself.
 */
#include "text/utf8_chars.h"

#include "text/text_blanks.h"

namespace tarnwick {

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos, char32_t* code_point) {
  if (pos >= text.size()) return 0;
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(pos);
  if (lead < 0x80) {
    if (code_point) *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  // low and high narrow the second byte only for the leads that could otherwise encode an overlong
  // form, a surrogate or a value past U+10FFFF; the other leads keep 0x80..0xBF.
  unsigned char high = 0xBF;  // the range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    // C0, C1, F5..FF and any continuation byte lead no sequence.
    return 0;
  }
  if (text.size() - pos < length) return 0;
  if (byte_at(pos + 1) < low || byte_at(pos + 1) > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte_at(pos + i) & 0xC0) != 0x80) return 0;
    // Six payload bits per byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (byte_at(pos + i) & 0x3F);
  }
  if (code_point) *code_point = cp;
  return length;
}

bool starts_utf8_char(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return true;
  // A continuation byte: inside a character when the nearest lead byte up to three bytes
  // back opens a well-formed sequence that reaches it.
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const auto byte = static_cast<unsigned char>(text[pos - back]);
    // When the lead's sequence is at most `back` long, or is 0 because it is ill-formed, it ends
    // before pos, so pos is a stray byte of its own. For "A\x80" at 1, 'A' has length 1, so the
    // result is true.
    if ((byte & 0xC0) != 0x80) return utf8_sequence_length(text, pos - back) <= back;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      // U+FFFD takes three bytes, so the output can outgrow the input.
      append_utf8(out, U'\uFFFD');
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For "\xC3\xA9" with limit 1, byte 1 continues the character, so the prefix is empty.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && !starts_utf8_char(text, end)) --end;
  return text.substr(0, end);
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tarnwick

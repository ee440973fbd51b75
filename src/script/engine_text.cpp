/*
 * Converts text between the program's UTF-8 and the script engine's string bytes by way of UTF-16.
 * Going in, each UTF-16 unit is written as its own sequence of one to three bytes; coming out,
 * sequences of up to four bytes are read back into units. Pure-ASCII text skips both conversions
 * because its bytes are the same on either side.
 */
#include "script/engine_text.h"

#include <algorithm>

#include "text/encoding.h"

namespace tarnwick {
namespace {

bool all_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string utf16_to_cesu8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (char16_t u : units) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // Surrogates too: each half becomes its own three-byte sequence.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::u16string engine_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto cont = [&](size_t at) {
    return at < n && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
  };
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      cp = (char32_t(b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      cp =
          (char32_t(b & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = (char32_t(b & 0x07) << 18) | (char32_t(bytes[i + 1] & 0x3F) << 12) |
           (char32_t(bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
      len = 4;
    } else {
      cp = U'?';
      len = 1;
    }
    // A zero code point ends the text, whether it came as a plain NUL or as the two-byte C0 80.
    if (cp == 0) break;
    if (cp > 0x10FFFF) {
      out += u'?';
    } else if (cp > 0xFFFF) {
      // A four-byte sequence becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
      // D800|0x3D = D83D and DC00|0x200 = DE00. Surrogates read from three-byte sequences pass
      // through as single units.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string local_to_engine(std::string_view text) {
  text = up_to_zero(text);
  // ASCII is the same in local text, UTF-16 and CESU-8; the protocol scripts and their
  // arguments are all ASCII, and this call sits on every message sent.
  if (all_ascii(text)) return std::string(text);
  return utf16_to_cesu8(utf8_to_utf16(text));
}

std::string engine_to_local(std::string_view bytes) {
  if (all_ascii(bytes)) return std::string(up_to_zero(bytes));
  return utf16_to_utf8(engine_to_utf16(bytes));
}

}  // namespace tarnwick

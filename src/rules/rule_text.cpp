#include "rules/rule_text.h"

#include <cstdint>

#include "text/encoding.h"

namespace tarnwick {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Length of the well-formed UTF-8 sequence at `pos` (surrogates and overlong forms are not),
// 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (byte_at(text, pos + 1) < low || byte_at(text, pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte_at(text, pos + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Valid UTF-8 throughout, with a sequence of three or four bytes (Chinese takes three).
// Code page 936 pairs often happen to be valid two-byte UTF-8 (微笑 reads as a Greek and a
// Cyrillic letter), and any text of two-byte UTF-8 is also valid code page 936.
bool looks_like_utf8(std::string_view bytes) {
  bool long_sequence = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = utf8_length(bytes, pos);
    if (length == 0) return false;
    long_sequence = long_sequence || length > 2;
    pos += length;
  }
  return long_sequence;
}

void put_utf16_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

std::string utf16le_to_utf8(std::string_view units) {
  std::string out;
  out.reserve(units.size() * 3 / 2);
  auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(byte_at(units, i) | (byte_at(units, i + 1) << 8));
  };
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    std::uint32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
      const std::uint32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, unit);  // an unpaired surrogate too, in three bytes
  }
  return out;
}

// The inverse of utf16le_to_utf8 (three-byte surrogates included); a byte that opens no
// sequence, which only an edit from outside could bring, becomes U+FFFD.
std::string utf8_to_utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char lead = byte_at(text, pos);
    std::size_t length = utf8_length(text, pos);
    if (length == 0 && lead == 0xED && pos + 2 < text.size() &&
        (byte_at(text, pos + 1) & 0xE0) == 0xA0 && (byte_at(text, pos + 2) & 0xC0) == 0x80) {
      length = 3;  // a surrogate kept from the file
    }
    if (length == 0) {
      put_utf16_unit(out, 0xFFFD);
      ++pos;
      continue;
    }
    std::uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte_at(text, pos + i) & 0x3F);
    if (cp >= 0x10000) {
      put_utf16_unit(out, 0xD800 + ((cp - 0x10000) >> 10));
      put_utf16_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put_utf16_unit(out, cp);
    }
    pos += length;
  }
  return out;
}

}  // namespace

RuleEncoding detect_rule_encoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return RuleEncoding::kUtf16Le;
  if (bytes.starts_with(kUtf8Mark)) return RuleEncoding::kUtf8Bom;
  return looks_like_utf8(bytes) ? RuleEncoding::kUtf8 : RuleEncoding::kLocal;
}

RuleText decode_rule_bytes(std::string_view bytes) {
  RuleText rules;
  rules.state = RuleFileState::kRead;
  rules.encoding = detect_rule_encoding(bytes);
  switch (rules.encoding) {
    case RuleEncoding::kLocal:
    case RuleEncoding::kUtf8:
      rules.text = bytes;
      break;
    case RuleEncoding::kUtf8Bom:
      rules.text = bytes.substr(kUtf8Mark.size());
      break;
    case RuleEncoding::kUtf16Le: {
      std::string_view units = bytes.substr(kUtf16LeMark.size());
      if (units.size() % 2 != 0) {
        // The byte itself, not a one-byte view of it: GCC 12 at -O3 takes that copy for an
        // overlapping one (-Wrestrict).
        rules.odd_byte.assign(1, units.back());
        units.remove_suffix(1);
      }
      rules.text = utf16le_to_utf8(units);
      break;
    }
  }
  return rules;
}

std::string encode_rule_bytes(const RuleText& rules) {
  switch (rules.encoding) {
    case RuleEncoding::kLocal:
    case RuleEncoding::kUtf8:
      return rules.text;
    case RuleEncoding::kUtf8Bom:
      return std::string(kUtf8Mark) + rules.text;
    case RuleEncoding::kUtf16Le:
      break;
  }
  return std::string(kUtf16LeMark) + utf8_to_utf16le(rules.text) + rules.odd_byte;
}

ProfileCharset rule_charset(RuleEncoding encoding) {
  return encoding == RuleEncoding::kLocal ? ProfileCharset::kLocal : ProfileCharset::kUtf8;
}

std::optional<std::string> local_to_rule_charset(std::string_view local, RuleEncoding encoding) {
  if (encoding == RuleEncoding::kLocal) return std::string(local);
  std::string utf8 = local_to_utf8(local);
  if (utf8_to_local(utf8) != local) return std::nullopt;
  return utf8;
}

std::string rule_charset_to_local(std::string_view text, RuleEncoding encoding) {
  if (encoding == RuleEncoding::kLocal) return std::string(up_to_zero(text));
  return utf8_to_local(text);
}

}  // namespace tarnwick
